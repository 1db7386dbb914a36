#pragma once

// The last strong rhythm event a world accepted as its signature moment: how
// long ago, how strong, what kind, and the tension that builds with sustained
// music and with each cue. The motion controller and the procedural worlds'
// retained motion both keep one.

#include <cstdint>
#include <optional>

namespace velorama {

struct SignatureCueState {
    std::optional<uint64_t> lastSequence;  // the last rhythm event examined
    uint64_t streamSequence = 0;           // the stream discontinuity last seen
    float age = -1.0f;                     // seconds since the cue, at most 30; -1: none yet
    float strength = 0.0f;                 // at most 1.5
    float kind = 0.0f;                     // 1 low-frequency impact, 2 onset, 0 none yet
    float cooldown = 0.0f;                 // seconds before another cue may be taken
    float tension = 0.0f;                  // 0–1

    // A new audio stream: nothing heard before it counts; the cooldown stays.
    void startStream(uint64_t stream)
    {
        streamSequence = stream;
        lastSequence.reset();
        age = -1.0f;
        strength = 0.0f;
        kind = 0.0f;
        tension = 0.0f;
    }

    bool operator==(const SignatureCueState&) const = default;
};

} // namespace velorama
