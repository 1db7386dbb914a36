/*
 * Turns raw inputs into the forest's plain values: a stored integer into a species, if it names
 * one, and a quality tier into the limits for that tier.
 */
#include "visuals/worlds/tree/TreeWorldModel.h"

#include <array>
#include <cstddef>

namespace velorama {

std::optional<TreeWorldSpecies> treeWorldSpecies(int32_t raw)
{
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<TreeWorldSpecies>(raw);
}

TreeWorldQualityBudget::TreeWorldQualityBudget(VisualQualityTier quality)
{
    static constexpr std::array<int64_t, 4> branches{720, 1200, 1760, 2400};
    static constexpr std::array<int64_t, 4> canopies{320, 576, 768, 960};
    static constexpr std::array<int64_t, 4> leaves{3200, 7200, 12000, 18000};
    static constexpr std::array<int64_t, 4> shadows{384, 512, 768, 1024};
    static constexpr std::array<int64_t, 4> sides{6, 7, 8, 10};
    // The tier's value indexes the four-entry tables, so it must be 0 to 3; the tree counts then
    // run 4, 6, 8, 10.
    const auto tier = static_cast<size_t>(quality);
    treeCount = 2 * static_cast<int64_t>(tier) + 4;
    maximumBranches = branches[tier];
    maximumCanopies = canopies[tier];
    maximumLeaves = leaves[tier];
    shadowMapSize = shadows[tier];
    radialSides = sides[tier];
}

} // namespace velorama
