#pragma once

// Grows a forest from a 64-bit seed and a quality tier. A pure function: one
// random stream feeds every draw in a fixed order, so a seed always gives the
// same forest. All geometry is 32-bit float arithmetic.

#include "visuals/worlds/tree/TreeWorldModel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velorama::TreeWorldGenerator {

struct Placement {
    Float3 position;  // base of the trunk
    float scale = 1.0f;
    TreeWorldSpecies species = TreeWorldSpecies::elder;
};

// The ten tree places, nearest first; a tier uses the first treeCount.
const std::array<Placement, 10>& placements();

// The stream: SplitMix64 started at seed XOR "TREEWORL".
struct RandomStream {
    uint64_t state = 0;

    explicit RandomStream(uint64_t seed);
    float unit();    // the low 24 bits of the next value ÷ 2^24, in [0, 1)
    float signedUnit();  // 2u − 1
};

TreeWorldModel makeModel(uint64_t seed, VisualQualityTier quality);

// The steps of makeModel: they append to `branches` while its size is below
// `limit` and draw from `random`; an append skipped at the limit takes no draw.
void growTree(std::vector<TreeWorldBranch>& branches, RandomStream& random, const Placement& placement,
              uint32_t treeIndex, size_t limit);
void growBranch(std::vector<TreeWorldBranch>& branches, RandomStream& random, int32_t parentIndex,
                uint32_t depth, Float3 start, Float3 direction, float length, float radius,
                const Placement& placement, uint32_t treeIndex, size_t limit);

} // namespace velorama::TreeWorldGenerator
