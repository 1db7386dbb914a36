#pragma once

// What a high-fidelity world hands to the renderer that replaces it: its
// journey, camera and globe progress, smoothed drives, seed and force
// memory. Carried by VisualMotionSnapshot::highFidelity.

#include "visuals/framework/HighFidelityJourneyState.h"
#include "visuals/worlds/high_fidelity/MusicalForceMemory.h"

#include <cstdint>

namespace velorama {

struct HighFidelityWorldSnapshot {
    HighFidelityJourneyState journey;
    float cameraProgress = 0.0f;
    float globeRotation = 0.0f;
    float build = 0.0f;
    float impact = 0.0f;
    float release = 0.0f;
    float sustained = 0.0f;
    float echo = 0.0f;
    uint64_t seed = 0;
    MusicalForceMemory forceMemory;

    bool operator==(const HighFidelityWorldSnapshot&) const = default;
};

} // namespace velorama
