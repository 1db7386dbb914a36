#pragma once

// Runs a world at a fixed 60 steps per second whatever the display rate. One
// driver per backend (the backend owns it): it carries between frames the
// simulation time owed, a copy of the last fully drawn frame, and the rhythm
// events accepted but not yet handed to a step.
//
// Per display frame (encodeFrame):
//   - a delta above 0.25 s drops what is owed and owes one step instead (a
//     stall resumes, it does not fast-forward, and frames that are all that
//     slow still move the world); a negative or not-a-number delta adds nothing;
//   - n = whole 1/60 s steps owed (with 1e-6 s of rounding allowance);
//   - n = 0: the retained frame is copied into the target when it has the
//     target's size, otherwise the world draws once without advancing;
//   - n >= 1: n steps, all but the last simulation-only, each with its own
//     rhythm event, step times one (scaled) step apart ending at
//     time − remainder × motionSpeedMultiplier;
//   - after a frame that was not simulation-only, the target is copied into
//     the retained frame.
// A backend whose last drawn frame left the target alone (leftTargetAlone)
// is neither copied nor shown: with no step due nothing is drawn, and its
// own picture stands.
// At most 16 steps run per frame.
//
// Main (render) thread only. Steady state allocates nothing: the per-step input
// is a reused copy and the pending events live in a fixed ring.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/audio/AudioRhythmEvent.h"
#include "model/performance/VisualFrameInput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace velorama {

namespace gpu {
class CommandBuffer;
class Device;
class Texture;
}

class GeneratedVisualBackend;

class VisualSimulationDriver {
public:
    static constexpr double stepLength = 1.0 / 60.0;
    static constexpr double maximumFrameDelta = 0.25;
    static constexpr double roundingAllowance = 1e-6;
    // Rhythm events are accepted from this far in the future …
    static constexpr double eventFutureWindow = 0.02;
    // … to this far in the past, relative to the system uptime.
    static constexpr double eventPastWindow = 0.2;
    static constexpr size_t maximumPendingEvents = 64;
    static constexpr int maximumStepsPerFrame = 16;

    // Rhythm events handed to the steps of one frame, oldest first.
    struct TakenEvents {
        std::array<AudioRhythmEvent, maximumStepsPerFrame> events{};
        int count = 0;
    };

    // Steps 2–4 and 7 of a frame: folds `deltaTime` into the accumulator and
    // takes the whole steps now due. `remainder` is what is still owed.
    struct StepPlan {
        int dueSteps = 0;
        double remainder = 0.0;
    };
    StepPlan advance(double deltaTime);

    // Accepts the snapshot's new rhythm events (those after the last sequence
    // number seen in its stream, captured within the window around `now`) and
    // hands out up to `count` pending ones, oldest first. A new stream
    // discontinuity number forgets the sequence and the pending events.
    void takeRhythmEvents(const AudioFeaturesSnapshot& audio, int count, double now, TakenEvents& taken);

    // The whole frame, as described above. `now` is the system uptime.
    void encodeFrame(GeneratedVisualBackend& backend, const VisualFrameInput& input,
                     const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer, double time,
                     double deltaTime, double now);

    double accumulator() const { return accumulator_; }
    const std::shared_ptr<gpu::Texture>& cachedFrame() const { return cachedFrame_; }
    std::optional<uint64_t> stream() const { return stream_; }
    std::optional<uint64_t> sequence() const { return sequence_; }
    size_t pendingCount() const { return pendingCount_; }

private:
    void appendPending(const AudioRhythmEvent& event);
    void retainFrame(gpu::Device& device, const std::shared_ptr<gpu::Texture>& target,
                     gpu::CommandBuffer& commandBuffer);

    double accumulator_ = 0.0;
    std::shared_ptr<gpu::Texture> cachedFrame_;
    std::optional<uint64_t> stream_;
    std::optional<uint64_t> sequence_;
    std::array<AudioRhythmEvent, maximumPendingEvents> pending_{};   // ring, oldest at pendingHead_
    size_t pendingHead_ = 0;
    size_t pendingCount_ = 0;
    // Reused per frame so its containers keep their storage; the event list
    // holds its most from the start, so a busier bar never grows it.
    VisualFrameInput stepInput_ = [] {
        VisualFrameInput input;
        input.audio.recentRhythmEvents.reserve(AudioFeaturesSnapshot::kMaxRecentRhythmEvents);
        return input;
    }();
    TakenEvents taken_;
};

} // namespace velorama
