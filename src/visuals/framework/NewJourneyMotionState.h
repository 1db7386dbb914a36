#pragma once

// The retained motion and musical state of a musical journey: kept by the
// journey renderer, handed whole to its successor through a motion snapshot.
// A default-constructed value is the state every journey starts from, every
// list made at its full length (128 plants, 8 accents, 24 lanterns, a trail
// of 16) and no swimmers but the whale. Only the journey renderer advances it.
//
// advance() runs once a frame. Two time steps drive it: the frame's step held
// to 1/15 s for every smoothing and for motion time (a stalled frame must not
// fling the journey forward), and the plain non-negative step for ages,
// cooldowns and the event clock (a flash must still end on time). The order of
// its steps is part of its behaviour: the signature cue sees an event before
// the accent logic does, and each keeps its own copy of the stream sequence.

#include "model/audio/AudioRhythmEvent.h"
#include "visuals/framework/AquaticEncounter.h"
#include "visuals/framework/AuthoredSceneStages.h"
#include "visuals/framework/Float2.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/JourneyInteractions.h"
#include "visuals/framework/JourneySwimmer.h"
#include "visuals/framework/RetainedBotanicalDynamics.h"
#include "visuals/framework/SignatureCueState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

struct NewJourneyMotionState {
    static constexpr size_t accentSlots = 8;

    float time = 0.0f;
    float ambientTime = 0.0f;
    float eventClock = 0.0f;
    float mechanicalPhase = 0.0f;
    float mechanicalVelocity = 0.0f;
    RetainedBotanicalDynamics botanical;
    std::optional<uint64_t> lastRhythmSequence;
    uint64_t streamSequence = 0;
    float distance = 0.0f;
    float velocity = 0.0f;
    Float4 bands;
    float impulse = 0.0f;
    float impactMotion = 0.0f;
    float previousKick = 0.0f;
    float cooldown = 0.0f;
    float seed = 0.0f;
    Float4 eventTimes{-100.0f, -100.0f, -100.0f, -100.0f};
    float focusAge = -1.0f;
    float focusSignedStrength = 0.0f;
    float silkLightAge = -1.0f;
    float silkLightStrength = 0.0f;
    float silkLightCooldown = 0.0f;
    SignatureCueState signatureCue;
    std::vector<Float4> accents = std::vector<Float4>(accentSlots, Float4{-1.0f, 0.0f, 0.0f, 0.0f});
    int64_t accentCursor = 0;
    float motionAmplitude = 1.0f;
    Float4 retained;
    Float4 structuralArc;
    AuthoredSceneStages stages{0, 1.0f};
    std::vector<JourneySwimmer> swimmers;
    JourneySwimmer whale{{-5.0f, 2.0f, 22.0f}, {1.0f, 0.0f, -0.2f}, 0.0f, 0.0f, 0.0f};
    AquaticEncounter whaleEncounter{0, 0.0f, {4.0f, 3.0f, 12.0f}};
    JourneyInteractions interactions;

    // One frame of music. `barsAdvanced` is how far the journey's bar count
    // moved this frame (it alone carries the performance clock into travel);
    // `intensity` is the frame's unclamped intensity; `now` is the monotonic
    // clock the analysis stamps rhythm events with, read just before the call.
    // Allocates nothing unless the stream changed.
    void advance(float barsAdvanced, bool silkLightEnabled, const std::optional<AudioRhythmEvent>& rhythmEvent,
                 uint64_t streamDiscontinuitySequence, Float4 audioBands, Float2 audioPulses, float audioPresence,
                 float deltaTime, float journeySpeed, float intensity, float journeyPace, float motionRate, double now);

    // The silk-light envelope: rises over 0.42 s, holds, fades over its last
    // 0.7 s of 2.6; 0 while idle.
    float silkLightPulse() const;

    bool operator==(const NewJourneyMotionState&) const = default;
};

} // namespace velorama
