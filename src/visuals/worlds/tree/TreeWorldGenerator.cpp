/*
 * Grows a forest from a seed and a quality budget, so the same pair gives the same model.
 * makeModel hands each placement to growTree, which adds roots and a trunk and starts side limbs
 * through the recursive growBranch; canopies and leaves are then spread over the finer branches.
 * All steps append to one branch list, in which a parent stands before its children, and draw from
 * one random stream. Adding, removing or reordering a draw therefore changes everything generated
 * after it.
 */
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include "visuals/framework/Float3Math.h"

#include <algorithm>
#include <cmath>

namespace velorama::TreeWorldGenerator {

namespace {

using namespace float3;

constexpr float twoPi = 6.28318530717958647692f;
constexpr float goldenAngle = 2.399963f;

// Normalised v, or `fallback` when v is (nearly) zero.
Float3 normalizedOr(Float3 v, Float3 fallback)
{
    const float length = std::sqrt(lengthSquared(v));
    if (length <= 0.00001f) {
        return fallback;
    }
    return scale(v, 1.0f / length);
}

// The first five values shape growTree's trunk and the limbs leaving it, childLift tilts
// growBranch's children up or down, and the last two spread and size makeModel's leaves.
struct SpeciesConstants {
    float trunkRadiusFactor;
    int trunkSegments;
    int firstBranchingSegment;
    float elevationBase;
    float elevationSlope;
    float childLift;
    float leafSpread;
    float leafSizeFactor;
};

const SpeciesConstants& constants(TreeWorldSpecies species)
{
    static const std::array<SpeciesConstants, 4> table{{
        {0.23f, 11, 4, 0.5f, 0.2f, 0.08f, 0.22f, 1.08f},
        {0.18f, 11, 5, 0.14f, 0.09f, 0.08f, 0.26f, 1.0f},
        {0.18f, 13, 5, 0.9f, 0.16f, 0.25f, 0.16f, 1.0f},
        {0.18f, 11, 4, 0.58f, 0.12f, -0.08f, 0.20f, 1.0f},
    }};
    // The species' raw value picks the row, so the rows must keep the order of the enumerators,
    // and a new species needs a row here.
    return table[static_cast<size_t>(species)];
}

// The droop of one branch segment at recursion depth d.
float droopBase(TreeWorldSpecies species, uint32_t depth)
{
    const auto d = static_cast<float>(depth);
    switch (species) {
    case TreeWorldSpecies::elder:
        return -0.035f * d;
    case TreeWorldSpecies::acacia:
        return -0.015f * d;
    case TreeWorldSpecies::cathedral:
        // The only positive value: these branches rise a little with each segment instead of
        // sinking.
        return 0.055f;
    case TreeWorldSpecies::weeping:
        // Barely sinks at depth 1, then pulls down harder with depth: -0.2, -0.4 and -0.6 at
        // depths 2, 3 and 4.
        return depth == 1 ? -0.02f : -0.2f * (d - 1.0f);
    }
    return 0.0f;
}

} // namespace

const std::array<Placement, 10>& placements()
{
    static const std::array<Placement, 10> table{{
        {{0.0f, 0.0f, 0.0f}, 1.34f, TreeWorldSpecies::elder},
        {{-3.7f, 0.0f, 1.55f}, 0.98f, TreeWorldSpecies::weeping},
        {{3.85f, 0.0f, 0.75f}, 0.94f, TreeWorldSpecies::acacia},
        {{-2.35f, 0.0f, -3.1f}, 1.0f, TreeWorldSpecies::cathedral},
        {{2.55f, 0.0f, -3.85f}, 0.91f, TreeWorldSpecies::elder},
        {{5.45f, 0.0f, -3.2f}, 0.82f, TreeWorldSpecies::cathedral},
        {{-5.55f, 0.0f, -3.8f}, 0.84f, TreeWorldSpecies::acacia},
        {{0.75f, 0.0f, -6.2f}, 0.79f, TreeWorldSpecies::weeping},
        {{-4.25f, 0.0f, -7.25f}, 0.70f, TreeWorldSpecies::elder},
        {{4.35f, 0.0f, -7.6f}, 0.68f, TreeWorldSpecies::acacia},
    }};
    return table;
}

RandomStream::RandomStream(uint64_t seed) : state(seed ^ 0x54524545574F524CULL) {}

// A SplitMix64 step. The low 24 bits fit a float exactly, so the result is in [0, 1) and never
// rounds up to 1. Callers draw at most once per statement, which keeps the sequence independent of
// the order in which arguments are evaluated.
float RandomStream::unit()
{
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    return static_cast<float>(z & 0xFFFFFFULL) / 16777216.0f;
}

float RandomStream::signedUnit() { return 2.0f * unit() - 1.0f; }

// Appends a chain of 3, 2, 1 or 1 segments for depths 1 to 4, then grows children from its tip:
// two each at depths 1 and 2, one at depth 3. A full call from depth 1 adds 3 + 4 + 4 + 4 = 15
// branches. The list never grows past `limit`, which counts the whole list and not this tree
// alone.
void growBranch(std::vector<TreeWorldBranch>& branches, RandomStream& random, int32_t parentIndex,
                uint32_t depth, Float3 start, Float3 direction, float length, float radius,
                const Placement& placement, uint32_t treeIndex, size_t limit)
{
    const float k = placement.scale;
    const TreeWorldSpecies species = placement.species;
    // With the present factors a depth-4 branch is at least about 0.102 k long, just above this
    // cut; smaller length factors would start to drop twigs here.
    if (depth > 4 || branches.size() >= limit || length <= 0.1f * k) {
        return;
    }
    const int segments = depth == 1 ? 3 : (depth == 2 ? 2 : 1);
    // Makes progress run 0, 0.5, 1 at depth 1 and 0, 1 at depth 2; single segments stay at 0
    // without dividing by zero.
    const float divisor = depth == 1 ? 2.0f : 1.0f;
    const float stiffness = std::max(0.82f - 0.14f * static_cast<float>(depth), 0.24f);
    const float wiggle = 0.105f + 0.028f * static_cast<float>(depth);
    const float g0 = droopBase(species, depth);
    Float3 d = normalizedOr(direction, {0.4f, 0.5f, 0.2f});

    int32_t previous = parentIndex;
    for (int i = 0; i < segments; ++i) {
        if (branches.size() >= limit) {
            continue;
        }
        // Horizontal and at right angles to d, so the bend turns the branch sideways without
        // lifting it. A vertical d has no such direction and takes the x axis.
        const Float3 side = normalizedOr({-d.z, 0.0f, d.x}, {1.0f, 0.0f, 0.0f});
        const float progress = static_cast<float>(i) / divisor;
        const float droop = (0.65f + 0.55f * progress) * g0;
        const float bend = random.signedUnit() * wiggle;
        d = normalizedOr(add(add(d, scale(side, bend)), {0.0f, droop, 0.0f}), d);
        if (species == TreeWorldSpecies::acacia && depth > 1) {
            // Flattens the direction again at every segment, so the finer branches spread in
            // nearly level layers.
            d = normalizedOr({d.x, 0.42f * d.y, d.z}, direction);
        }
        // Taken from the radius passed in, not from the previous segment: about 1, 0.76 and 0.49
        // of it along a depth-1 chain.
        const float startRadius = radius * std::pow(std::max(1.0f - 0.58f * progress, 0.3f), 0.82f);
        const float segmentLength = (length / static_cast<float>(segments)) * (0.86f + 0.24f * random.unit());
        // Tapers to 0.66–0.76 of the start. The floor keeps thin twigs from vanishing, and its own
        // cap of 0.82 of the start keeps a segment from widening.
        const float endRadius =
            std::max(startRadius * (0.66f + 0.1f * random.unit()), std::min(0.82f * startRadius, 0.005f * k));
        const float seed = random.unit();
        const Float3 end = add(start, scale(d, segmentLength));
        branches.push_back({previous, treeIndex, species, depth, start, end, startRadius, endRadius, stiffness, seed});
        previous = static_cast<int32_t>(branches.size() - 1);
        start = end;
    }

    if (depth == 4 || branches.size() >= limit) {
        return;
    }
    const int children = depth <= 2 ? 2 : 1;
    for (int j = 0; j < children; ++j) {
        if (branches.size() >= limit) {
            continue;
        }
        // The first child turns by -0.78 to -0.36 rad and the second by 0.60 to 1.02, so a pair
        // always forks to opposite sides.
        float spread = 0.36f + 0.42f * random.unit();
        if (j % 2 == 0) {
            spread = -spread;
        }
        const float angle = 0.24f * static_cast<float>(j) + spread;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // Turns d about the vertical axis; the height changes only through the lift below.
        const float x = d.x * c - d.z * s;
        const float z = d.x * s + d.z * c;
        const float lift = constants(species).childLift + 0.08f * random.signedUnit();
        const Float3 childDirection = normalizedOr({x, d.y + lift, z}, d);
        const float childLength = length * (0.56f + 0.13f * random.unit());
        const float childRadius = radius * (0.48f + 0.08f * random.unit());
        // `start` now holds the end of the last segment and `previous` its index, so the child
        // joins on at the tip.
        growBranch(branches, random, previous, depth + 1, start, childDirection, childLength, childRadius, placement,
                   treeIndex, limit);
    }
}

// Adds eight roots, then the trunk from the ground up, growing the limbs of a segment before the
// next segment is added. Consecutive trunk segments are thus not neighbours in the list. When the
// limit is reached the top of the tree is what goes missing.
void growTree(std::vector<TreeWorldBranch>& branches, RandomStream& random, const Placement& placement,
              uint32_t treeIndex, size_t limit)
{
    if (branches.size() >= limit) {
        return;
    }
    const Float3 p = placement.position;
    const float k = placement.scale;
    const TreeWorldSpecies species = placement.species;
    const SpeciesConstants& constant = constants(species);

    for (int r = 0; r < 8; ++r) {
        if (branches.size() >= limit) {
            continue;
        }
        // One root every 45 degrees, shifted by up to 0.14 rad (about 8 degrees) either way;
        // neighbours cannot cross.
        const float angle = static_cast<float>(r) * twoPi / 8.0f + 0.14f * random.signedUnit();
        const float length = k * (0.42f + 0.34f * random.unit());
        const float seed = random.unit();
        const Float3 start{p.x, p.y + 0.045f, p.z};
        const Float3 end{p.x + length * std::cos(angle), p.y - 0.1f * length, p.z + length * std::sin(angle)};
        branches.push_back({-1, treeIndex, species, 0, start, end, 0.115f * k, 0.025f * k, 0.96f, seed});
    }

    const float trunkRadius = k * constant.trunkRadiusFactor;
    const int segments = constant.trunkSegments;
    const float dx = 0.035f * random.signedUnit();
    const float dz = 0.025f * random.signedUnit();
    Float3 d{dx, 1.0f, dz};
    Float3 current = p;
    int32_t parent = -1;
    int golden = 1;

    // golden advances in the loop header, so it equals 3i + 1 in segment i.
    for (int i = 0; i < segments; ++i, golden += 3) {
        if (branches.size() >= limit) {
            continue;
        }
        const auto fi = static_cast<float>(i);
        const float ux = random.unit();
        const float uz = random.unit();
        // The lean adds up from segment to segment, which gives the trunk a slow curve rather than
        // separate kinks.
        d = normalizedOr(add(d, {0.035f * std::sin(0.83f * fi + ux), 0.0f, 0.028f * std::cos(0.67f * fi + uz)}),
                         {0.0f, 1.0f, 0.0f});
        const float t = fi / static_cast<float>(segments - 1);
        const float startRadius = trunkRadius * std::pow(std::max(1.0f - 0.86f * t, 0.12f), 0.78f);
        const float endRadius =
            trunkRadius * std::pow(std::max(1.0f - 0.88f * static_cast<float>(i + 1) / static_cast<float>(segments),
                                            0.08f),
                                   0.78f);
        const float length = k * (0.29f + 0.095f * random.unit());
        const Float3 end = add(current, scale(d, length));
        const float seed = random.unit();
        branches.push_back(
            {parent, treeIndex, species, 0, current, end, startRadius, endRadius, 0.94f - 0.16f * t, seed});
        parent = static_cast<int32_t>(branches.size() - 1);

        // Limbs leave from the first branching segment up to the last but one. With the table's
        // first row that is segments 4 to 9, so 12 limbs of 15 branches, 11 trunk segments and 8
        // roots: 199 branches if the limit allows.
        if (i >= constant.firstBranchingSegment && i < segments - 1) {
            const float elevation = constant.elevationBase + constant.elevationSlope * t;
            for (int side = 0; side < 2; ++side) {
                if (branches.size() >= limit) {
                    break;
                }
                // Segment i uses multiples 3i and 3i + 1 of the golden angle (12 and 13 for
                // segment 4), so its two limbs stand about 137.5 degrees apart and successive
                // pairs do not line up.
                const float phi =
                    static_cast<float>(golden - 1 + side) * goldenAngle + 0.22f * random.signedUnit();
                const Float3 direction =
                    normalizedOr({std::cos(phi), elevation, std::sin(phi)}, {0.7f, 0.4f, 0.0f});
                // The last factor shrinks from 1.12 at the foot towards 0.78 at the top, which
                // narrows the crown upwards.
                const float sideLength = k * (0.72f + 0.48f * random.unit()) * (1.12f - 0.34f * t);
                const float sideRadius = endRadius * (0.5f + 0.15f * random.unit());
                growBranch(branches, random, parent, 1, end, direction, sideLength, sideRadius, placement, treeIndex,
                           limit);
            }
        }
        current = end;
    }
}

TreeWorldModel makeModel(uint64_t seed, VisualQualityTier quality)
{
    const TreeWorldQualityBudget budget(quality);
    const auto maximumBranches = static_cast<size_t>(budget.maximumBranches);
    const auto treeCount = static_cast<size_t>(budget.treeCount);
    TreeWorldModel model;
    model.branches.reserve(maximumBranches);
    RandomStream random(seed);

    // Each tree gets the same share, rounded down, and what one leaves unused does not pass to the
    // next: 95 branches for 10 trees would allow 9 each. The tree count must be at least 1 and at
    // most the 10 placements.
    const size_t allowance = maximumBranches / treeCount;
    for (size_t i = 0; i < treeCount; ++i) {
        const size_t limit = std::min(model.branches.size() + allowance, maximumBranches);
        growTree(model.branches, random, placements()[i], static_cast<uint32_t>(i), limit);
    }

    std::vector<std::vector<uint32_t>> buckets(treeCount);
    for (size_t index = 0; index < model.branches.size(); ++index) {
        const TreeWorldBranch& branch = model.branches[index];
        if (branch.generation >= 3) {
            buckets[branch.treeIndex].push_back(static_cast<uint32_t>(index));
        }
    }
    std::vector<size_t> counters(treeCount, 0);
    const auto maximumCanopies = static_cast<size_t>(budget.maximumCanopies);
    model.canopies.reserve(maximumCanopies);
    // Deals canopies to the trees in turn and walks each tree's own bucket, starting over at its
    // end, so one branch can carry several. With three trees, canopies 0, 3 and 6 go to the first.
    for (size_t k = 0; model.canopies.size() < maximumCanopies; ++k) {
        const size_t tree = k % treeCount;
        const std::vector<uint32_t>& bucket = buckets[tree];
        // One tree without fine branches ends the dealing for all trees; this also guards the
        // modulo below against zero.
        if (bucket.empty()) {
            break;
        }
        const uint32_t branch = bucket[counters[tree] % bucket.size()];
        ++counters[tree];
        const float radius = 0.105f + 0.095f * random.unit();
        const float canopySeed = random.unit();
        model.canopies.push_back({branch, model.branches[branch].species, radius, canopySeed});
    }

    std::vector<uint32_t> eligible;
    for (size_t index = 0; index < model.branches.size(); ++index) {
        if (model.branches[index].generation >= 2) {
            eligible.push_back(static_cast<uint32_t>(index));
        }
    }
    // Without this the modulo below would divide by zero; the model keeps its branches and has no
    // leaves.
    if (eligible.empty()) {
        return model;
    }
    const auto maximumLeaves = static_cast<size_t>(budget.maximumLeaves);
    model.leaves.reserve(maximumLeaves);
    for (size_t j = 0; model.leaves.size() < maximumLeaves; ++j) {
        // Goes round the eligible branches of the whole forest, so their leaf counts differ by at
        // most one.
        const uint32_t index = eligible[j % eligible.size()];
        const TreeWorldBranch& branch = model.branches[index];
        const SpeciesConstants& constant = constants(branch.species);
        const Float3 axis = normalizedOr(sub(branch.restEnd, branch.restStart), {0.0f, 1.0f, 0.0f});
        const float spread = constant.leafSpread;
        const float angle = twoPi * random.unit();
        // The square root evens out the density over the disc, since outer rings have more area.
        // The 0.22 keeps leaves off the centre line.
        const float radial = (0.22f + 0.78f * std::sqrt(random.unit())) * spread;
        const float height = random.signedUnit() * spread;
        Float3 offset{radial * std::cos(angle), 0.62f * height, radial * std::sin(angle)};
        if (branch.species == TreeWorldSpecies::acacia) {
            offset.y = 0.34f * 0.62f * height;
        } else if (branch.species == TreeWorldSpecies::weeping) {
            // This extra draw happens for this species only, so a changed species also shifts the
            // values of all later leaves.
            offset.y = offset.y - 0.16f * random.unit();
        }
        // Faces outward from the branch, with some of its axis and a slight upward tilt mixed in.
        const Float3 normal = normalizedOr(add(add(scale(axis, 0.45f), offset), {0.0f, 0.18f, 0.0f}), axis);
        const float size = (0.036f + 0.03f * random.unit()) * constant.leafSizeFactor;
        const float leafSeed = random.unit();
        model.leaves.push_back({index, branch.species, offset, normal, size, leafSeed});
    }
    return model;
}

} // namespace velorama::TreeWorldGenerator
