#pragma once

// One grown forest as plain values: the species, the per-tier budget that
// bounds it, and the branches, canopies and leaves the generator appends.
// Positions are in world units with +Y up and the ground at Y = 0.

#include "model/performance/VisualQualityTier.h"
#include "visuals/framework/Float3.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

// The raw values are written into the GPU records, so they are fixed.
enum class TreeWorldSpecies : int32_t { elder = 0, acacia = 1, cathedral = 2, weeping = 3 };

// A raw value above 3 (or below 0) forms no species.
std::optional<TreeWorldSpecies> treeWorldSpecies(int32_t raw);

struct TreeWorldQualityBudget {
    int64_t treeCount = 0;
    int64_t maximumBranches = 0;
    int64_t maximumCanopies = 0;
    int64_t maximumLeaves = 0;
    int64_t shadowMapSize = 0;  // edge of the square sun-shadow map in texels
    int64_t radialSides = 0;    // sides of a drawn branch tube

    explicit TreeWorldQualityBudget(VisualQualityTier quality);
    bool operator==(const TreeWorldQualityBudget&) const = default;
};

// One straight segment of wood: roots, trunk segments and branch segments alike.
struct TreeWorldBranch {
    int32_t parentIndex = -1;  // -1 for a root or the first trunk segment
    uint32_t treeIndex = 0;
    TreeWorldSpecies species = TreeWorldSpecies::elder;
    uint32_t generation = 0;   // 0 roots and trunk, 1–4 branches by depth
    Float3 restStart;
    Float3 restEnd;
    float startRadius = 0.0f;
    float endRadius = 0.0f;
    float stiffness = 0.0f;    // in (0, 1): how strongly it resists the wind
    float seed = 0.0f;         // in [0, 1)

    bool operator==(const TreeWorldBranch&) const = default;
};

// A foliage cluster hung on a branch of generation 3 or 4.
struct TreeWorldCanopy {
    uint32_t branchIndex = 0;
    TreeWorldSpecies species = TreeWorldSpecies::elder;
    float radius = 0.0f;  // 0.105–0.2
    float seed = 0.0f;

    bool operator==(const TreeWorldCanopy&) const = default;
};

// One leaf card hung on a branch of generation 2 to 4, placed relative to it.
struct TreeWorldLeaf {
    uint32_t branchIndex = 0;
    TreeWorldSpecies species = TreeWorldSpecies::elder;
    Float3 localOffset;
    Float3 normal;  // unit length
    float size = 0.0f;
    float seed = 0.0f;

    bool operator==(const TreeWorldLeaf&) const = default;
};

// Equal when all three arrays are equal element by element; the wind
// simulation relies on this to tell whether a saved state is this forest's.
struct TreeWorldModel {
    std::vector<TreeWorldBranch> branches;
    std::vector<TreeWorldCanopy> canopies;
    std::vector<TreeWorldLeaf> leaves;

    bool operator==(const TreeWorldModel&) const = default;
};

} // namespace velorama
