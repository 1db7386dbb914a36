#pragma once

// How a world fits a performance: the musical energy it suits, how long it
// likes to stay on screen, the kind of picture and motion it shows (worlds of
// one family are not stacked back to back by the automation) and how well it
// suits each stage of the musical arc.

#include "model/audio/PerformanceArcState.h"

#include <cstddef>
#include <functional>
#include <string>

namespace velorama {

struct VisualPerformanceProfile {
    // Closed range within 0–1, lower ≤ upper.
    struct EnergyRange {
        float lower = 0.0f;
        float upper = 1.0f;

        bool contains(float energy) const { return energy >= lower && energy <= upper; }
        bool operator==(const EnergyRange&) const = default;
    };

    EnergyRange energyRange;
    int preferredMinimumBars = 0;
    int preferredMaximumBars = 0;
    std::string visualFamily;
    std::string motionFamily;
    // Suitability per arc stage, 0–1, in the order of PerformanceArcState.
    float calm = 0.0f;
    float groove = 0.0f;
    float lift = 0.0f;
    float build = 0.0f;
    float preDrop = 0.0f;
    float impact = 0.0f;
    float peak = 0.0f;
    float release = 0.0f;

    float weight(PerformanceArcState state) const;

    bool operator==(const VisualPerformanceProfile&) const = default;
};

} // namespace velorama

template <> struct std::hash<velorama::VisualPerformanceProfile> {
    size_t operator()(const velorama::VisualPerformanceProfile& profile) const noexcept;
};
