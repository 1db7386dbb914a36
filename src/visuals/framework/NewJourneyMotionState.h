#pragma once

// The retained motion and musical state of a musical journey: kept by the
// journey renderer, handed whole to its successor through a motion snapshot.
// A default-constructed value is the state every journey starts from, every
// list made at its full length (128 plants, 8 accents, 24 lanterns, a trail
// of 16) and no swimmers but the whale. Only the journey renderer advances it.

#include "visuals/framework/AquaticEncounter.h"
#include "visuals/framework/AuthoredSceneStages.h"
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

    bool operator==(const NewJourneyMotionState&) const = default;
};

} // namespace velorama
