#pragma once

// The shared music-to-motion stage of the generated worlds. Once per
// simulation step it turns the step's musical input into smooth, persistent
// motion that the world copies into its uniforms: a spring camera, four phase
// clocks, dynamics and impulse envelopes, smoothed activity and arc drives, a
// ring of twelve pulses, a signature cue, a living-world clock with its own
// events, the journey position and the state of a few world-specific rules
// (topology steps, storm, garden, winter snow, photonic depth, day-night
// cycle, salute pulses, travel speeds, aftermath).
//
// Deterministic for a given world, seed and input sequence: its only
// randomness is integer hashing of the seed, and the only outside reading is
// the clock that rhythm events are stamped on (to tell how old an event is).
//
// Calling order: construct; reset(seed) and possibly restore(snapshot); then
// per step one update, with trigger(cue) between steps when a cue arrives.
// One controller per backend, main thread only, no locks; update allocates
// nothing.

#include "model/audio/PerformanceArcState.h"
#include "model/performance/VisualFrameInput.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Clock.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/HighFidelityJourneyState.h"
#include "visuals/framework/PersistentVisualPulse.h"
#include "visuals/framework/SignatureCueState.h"
#include "visuals/framework/VisualAftermathState.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualMotionLanes.h"
#include "visuals/framework/VisualMotionWorld.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>

namespace velorama {

struct VisualMotionSnapshot;

class VisualMotionController {
public:
    static constexpr int pulseCount = 12;
    static constexpr float maximumStep = 1.0f / 15.0f;

    // The worlds that follow a journey through their chapters (lane 7); built
    // once, on first use.
    static const std::unordered_set<VisualSystemID>& journeyWorlds();
    // The worlds whose uniform block carries lane 7 (a narrower set than
    // journeyWorlds): the worlds that draw their journey in the picture.
    static const std::unordered_set<VisualSystemID>& extendedLaneSystemIDs();

    // `clock` is the system-uptime clock rhythm events are stamped on; it must
    // outlive the controller.
    explicit VisualMotionController(VisualSystemID systemID, const Clock& clock = systemClock());

    // Restarts the motion from the low 24 bits of `seed` (the world's hash).
    void reset(uint64_t seed);

    // One step. `audio` holds the lanes the backend prepared for this step
    // (bands, rhythm x kick and y onset, activity x). `deltaTime` is the time
    // since the previous step: clamped to 0–1/15 s for everything but the
    // signature cue, which ages by the whole step; not a number counts as 0.
    // `journeyDeltaTime` steps the journey clock when given; `historyHead` and
    // `historyCount` pass through to lane 5.
    VisualMotionLanes update(const VisualFrameInput& input, const VisualAudioUniforms& audio, float deltaTime,
                             std::optional<float> journeyDeltaTime = std::nullopt, int historyHead = 0,
                             int historyCount = 0);

    // A performance-arc cue, between steps.
    void trigger(PerformanceArcState cue);

    // The aftermath step the procedural worlds run after update: a climax
    // crossing (journey progress passing the world's threshold) or an impact
    // edge above 0.65 starts an aftermath at `origin`. Only impact.x is read.
    void advanceAftermath(float progress, Float4 impact, Float4 origin, float deltaTime);

    // The journey position; tidal-horizon reports its day instead.
    HighFidelityJourneyState journeyState() const;

    // The controller part of a motion hand-over, pulses copied; every renderer
    // slot is empty.
    VisualMotionSnapshot makeSnapshot() const;
    // Takes the controller part back. Values a snapshot may carry out of range
    // are brought into range (cursor, travel speed, tidal phase, snow, moon
    // heat, photonic pulse, at most 12 pulses); the photonic and salute event
    // memories start empty; the world never changes.
    void restore(const VisualMotionSnapshot& snapshot);

    // Read-only state, for the backends' uniforms and for tests.
    const VisualSystemID& systemID() const { return systemID_; }
    const VisualMotionWorld& world() const { return world_; }
    const std::array<PersistentVisualPulse, pulseCount>& pulses() const { return pulses_; }
    const VisualAftermathState& aftermath() const { return aftermath_; }
    const SignatureCueState& signatureCue() const { return signatureCue_; }
    Float4 camera() const { return camera_; }
    Float4 phases() const { return phases_; }
    Float4 dynamics() const { return dynamics_; }
    Float4 impulses() const { return impulses_; }
    Float4 livingWorld() const { return livingWorld_; }
    float smoothedActivity() const { return smoothedActivity_; }
    int pulseCursor() const { return pulseCursor_; }
    float topologyTarget() const { return topologyTarget_; }
    float deterministicSeed() const { return deterministicSeed_; }
    bool requiresStateReset() const { return requiresStateReset_; }
    float worldAge() const { return worldAge_; }
    float nextAutonomousEvent() const { return nextAutonomousEvent_; }
    uint64_t autonomousEventIndex() const { return autonomousEventIndex_; }
    float gardenNourishment() const { return gardenNourishment_; }
    float weatherPrismAge() const { return weatherPrismAge_; }
    float weatherFrontAge() const { return weatherFrontAge_; }
    float travelVelocity() const { return travelVelocity_; }
    float tidalCyclePhase() const { return tidalCyclePhase_; }
    float winterSnowpack() const { return winterSnowpack_; }
    float winterMoonHeat() const { return winterMoonHeat_; }
    float photonicDepthPulse() const { return photonicDepthPulse_; }

private:
    struct StepContext;

    void resetFromSeed(float seed);
    void addPersistentPulse(float kind, float strength, float extent);
    void agePulses(float dt);
    void advanceSignatureCue(const std::optional<AudioRhythmEvent>& event, uint64_t stream, float activity,
                             float rawDt, double uptime);
    void emitRhythmPulses(const StepContext& step);
    void emitSalutePulses(const StepContext& step);
    void applyWorldRulesBeforeJourney(const StepContext& step);
    void applyWorldRulesAfterJourney(const StepContext& step);
    void advanceAutonomousEvents(const StepContext& step);
    void advanceWeatherFront(const StepContext& step);
    void advancePhotonicKick(const StepContext& step);
    float travelIncrement(const StepContext& step);
    void advanceCamera(const StepContext& step);
    std::optional<float> parameter(const VisualFrameInput& input, const char* name) const;
    uint32_t seedBits() const;

    VisualSystemID systemID_;
    VisualMotionWorld world_;
    bool isJourneyWorld_ = false;
    float ambientMotion_ = 0.7f;
    const MusicalJourneyChapterList* chapters_ = nullptr;
    const Clock& clock_;

    std::array<PersistentVisualPulse, pulseCount> pulses_;
    VisualAftermathState aftermath_;
    SignatureCueState signatureCue_;
    Float4 camera_{0.0f, 0.0f, 0.0f, 1.0f};
    Float4 cameraVelocity_;
    Float4 phases_;
    Float4 dynamics_;
    Float4 impulses_;
    float smoothedActivity_ = 0.0f;
    Float4 smoothedArcDrive_;
    float semanticBuild_ = 0.0f;
    float semanticBreakdown_ = 0.0f;
    float previousKick_ = 0.0f;
    float previousOnset_ = 0.0f;
    float pulseCooldown_ = 0.0f;
    int pulseCursor_ = 0;
    std::optional<uint64_t> lastBeatKeeperRhythmSequence_;
    uint64_t lastBeatKeeperStreamSequence_ = 0;
    int64_t lastBarIndex_ = INT64_MIN;
    float topologyTarget_ = 0.0f;
    float deterministicSeed_ = 0.0f;
    bool requiresStateReset_ = true;
    Float4 livingWorld_;
    float worldAge_ = 0.0f;
    float nextAutonomousEvent_ = 0.0f;
    uint64_t autonomousEventIndex_ = 0;
    float gardenNourishment_ = 0.0f;
    float weatherPrismAge_ = -1.0f;
    float weatherPrismCooldown_ = 0.0f;
    float weatherFrontAge_ = -1.0f;
    float weatherFrontCooldown_ = 0.0f;
    std::optional<uint64_t> lastWeatherRhythmSequence_;
    float travelVelocity_ = 0.0f;
    float tidalCyclePhase_ = 0.0f;
    float winterSnowpack_ = 0.0f;
    float winterMoonHeat_ = 0.0f;
    float photonicDepthPulse_ = 0.0f;
    HighFidelityJourneyState journeyState_;
    std::optional<uint64_t> lastPhotonicRhythmSequence_;
    std::optional<uint64_t> lastChromaticRhythmSequence_;
};

} // namespace velorama
