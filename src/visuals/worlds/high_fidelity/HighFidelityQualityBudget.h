#pragma once

// How large the high-fidelity simulations are: per quality tier for the
// high-fidelity worlds, and one small fixed budget (its surface scaled by the
// simulation detail) for the worlds that only get the augmentation passes.

#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualQualityTier.h"

#include <array>
#include <cstdint>
#include <optional>

namespace velorama {

struct HighFidelityQualityBudget {
    int64_t clothColumns = 0;
    int64_t clothRows = 0;
    int64_t clothIterations = 0;
    int64_t particleCount = 0;
    std::array<int32_t, 3> spatialGrid{};
    int64_t neighborVisitBudget = 0;
    std::array<int32_t, 2> surfaceSize{};
    std::array<int32_t, 3> volumeSize{};
    int64_t volumeSteps = 0;
    bool temporalHistory = false;

    bool operator==(const HighFidelityQualityBudget&) const = default;

    static HighFidelityQualityBudget forQuality(VisualQualityTier quality);
    // The surface is 48, 60, 72 or 96 wide by the simulation detail (96
    // without settings) and 9/16 as high; the rest is fixed and small.
    static HighFidelityQualityBudget sceneAugmentation(const std::optional<RenderSceneSettings>& settings);
};

} // namespace velorama
