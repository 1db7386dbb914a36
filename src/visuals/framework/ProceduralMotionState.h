#pragma once

// The motion the spatial procedural and point worlds keep beside their motion
// controller, stepped by their renderers and handed over whole when a
// renderer is replaced. A default-constructed value is the state every such
// world starts from.

#include "visuals/framework/AuthoredSceneStages.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/ProceduralPulse.h"
#include "visuals/framework/RetainedBotanicalDynamics.h"
#include "visuals/framework/RetainedElectricDynamics.h"
#include "visuals/framework/SignatureCueState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

struct ProceduralMotionState {
    static constexpr size_t signatureSlots = 8;
    static constexpr size_t pulseSlots = 8;

    float time = 0.0f;
    float lastGardenEmission = -100.0f;
    float phase = 0.0f;
    float velocity = 0.0f;
    Float4 bands;
    Float4 rhythm;
    float seed = 0.42f;
    uint64_t streamSequence = 0;
    std::optional<uint64_t> lastEventSequence;
    int64_t lastBeat = -1;
    SignatureCueState signature;
    float signatureToken = 0.0f;
    std::vector<Float4> signatures = std::vector<Float4>(signatureSlots, Float4{-1.0f, 0.0f, 0.0f, 0.0f});
    int signatureCursor = 0;
    Float4 memory;
    Float4 resonance;
    Float4 resonanceVelocity;
    RetainedBotanicalDynamics botanical;
    RetainedElectricDynamics electric;
    Float4 structuralArc;
    float cameraPhase = 0.0f;
    float pace = 0.5f;
    AuthoredSceneStages stages{0, 1.0f};
    std::vector<ProceduralPulse> pulses = std::vector<ProceduralPulse>(pulseSlots);
    int cursor = 0;
    int contactCursor = 0;

    bool operator==(const ProceduralMotionState&) const = default;
};

} // namespace velorama
