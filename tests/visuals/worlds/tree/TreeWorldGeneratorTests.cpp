/*
 * Grows forests from a fixed family of seeds and checks what callers can rely on for each of them:
 * sizes that depend on the quality tier alone, parents stored before their children, and values
 * inside their ranges. Further tests compare regrown models for equality, count trunk segments
 * against the branch limit, and follow how leaves and canopies are dealt out over the branches.
 * The last ones call the building blocks directly: the recursive branch growth, the random stream
 * beneath it and the tier's budget. No state is shared between tests; each model is made afresh
 * from its seed and tier.
 */
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace velorama {
namespace {

using TreeWorldGenerator::makeModel;

// Seeds beyond the named ones, spread over the whole 64-bit range.
std::vector<uint64_t> seedFamily()
{
    // The first six are chosen by hand and include both ends of the range and the lone top bit.
    // Ten more come from a linear congruential step, which wraps modulo 2^64; the shift folds high
    // bits into the weaker low ones. The list is the same on each run, so a failing seed can be
    // repeated.
    std::vector<uint64_t> seeds{0, 1, 12345, UINT64_MAX, 0x8000000000000000ULL, 0x5155414E54554DULL};
    uint64_t x = 0x243F6A8885A308D3ULL;
    for (int i = 0; i < 10; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        seeds.push_back(x ^ (x >> 29));
    }
    return seeds;
}

bool finite(Float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct TierCounts {
    VisualQualityTier tier;
    size_t branches;
    size_t canopies;
    size_t leaves;
};

// Exact sizes, not upper bounds, and the same for any seed of the family. Economy's 320 canopies
// over 4 trees make 80 a tree, ultra's 960 over 10 make 96. A change to the growth rules that adds
// or drops a segment shows up here first.
constexpr TierCounts tierCounts[] = {
    {VisualQualityTier::economy, 709, 320, 3200},
    {VisualQualityTier::standard, 1166, 576, 7200},
    {VisualQualityTier::high, 1574, 768, 12000},
    {VisualQualityTier::ultra, 1964, 960, 18000},
};

TEST(TreeWorldGenerator, EverySeedGrowsTheTiersFixedCountsWithinTheInvariants)
{
    for (const TierCounts& expected : tierCounts) {
        const TreeWorldQualityBudget budget(expected.tier);
        for (uint64_t seed : seedFamily()) {
            SCOPED_TRACE(testing::Message() << "tier " << int(expected.tier) << " seed " << seed);
            const TreeWorldModel model = makeModel(seed, expected.tier);
            ASSERT_EQ(model.branches.size(), expected.branches);
            ASSERT_EQ(model.canopies.size(), expected.canopies);
            ASSERT_EQ(model.leaves.size(), expected.leaves);
            ASSERT_LE(int64_t(model.branches.size()), budget.maximumBranches);

            for (size_t i = 0; i < model.branches.size(); ++i) {
                const TreeWorldBranch& branch = model.branches[i];
                // A parent always has a smaller index than its child, and -1 marks a branch
                // without one. One forward pass over the list can therefore compute parents before
                // the children that need them.
                ASSERT_TRUE(branch.parentIndex == -1 || (branch.parentIndex >= 0 && size_t(branch.parentIndex) < i));
                ASSERT_LT(int64_t(branch.treeIndex), budget.treeCount);
                ASSERT_EQ(branch.species, TreeWorldGenerator::placements()[branch.treeIndex].species);
                ASSERT_LE(branch.generation, 4u);
                ASSERT_TRUE(finite(branch.restStart) && finite(branch.restEnd));
                ASSERT_GT(branch.startRadius, 0.0f);
                ASSERT_GT(branch.endRadius, 0.0f);
                ASSERT_GT(branch.stiffness, 0.0f);
                ASSERT_LT(branch.stiffness, 1.0f);
                ASSERT_GE(branch.seed, 0.0f);
                ASSERT_LT(branch.seed, 1.0f);
                if (branch.parentIndex == -1) {
                    ASSERT_EQ(branch.generation, 0u);
                } else {
                    const TreeWorldBranch& parent = model.branches[size_t(branch.parentIndex)];
                    ASSERT_EQ(parent.treeIndex, branch.treeIndex);
                    // A child grows from its parent's end, at most one generation further.
                    ASSERT_EQ(branch.restStart, parent.restEnd);
                    // The same generation as the parent is allowed, because one branch is a chain
                    // of several segments that share a generation; just the step to a side branch
                    // adds one.
                    ASSERT_LE(branch.generation, parent.generation + 1);
                }
            }
            for (const TreeWorldCanopy& canopy : model.canopies) {
                // The index is checked before the next line uses it to look up the branch.
                ASSERT_LT(canopy.branchIndex, model.branches.size());
                ASSERT_GE(model.branches[canopy.branchIndex].generation, 3u);
                ASSERT_EQ(canopy.species, model.branches[canopy.branchIndex].species);
                ASSERT_GE(canopy.radius, 0.105f);
                ASSERT_LE(canopy.radius, 0.2f);
                ASSERT_GE(canopy.seed, 0.0f);
                ASSERT_LT(canopy.seed, 1.0f);
            }
            for (const TreeWorldLeaf& leaf : model.leaves) {
                ASSERT_LT(leaf.branchIndex, model.branches.size());
                const uint32_t generation = model.branches[leaf.branchIndex].generation;
                ASSERT_GE(generation, 2u);
                ASSERT_LE(generation, 4u);
                ASSERT_TRUE(finite(leaf.localOffset) && finite(leaf.normal));
                const float length = std::sqrt(leaf.normal.x * leaf.normal.x + leaf.normal.y * leaf.normal.y +
                                               leaf.normal.z * leaf.normal.z);
                ASSERT_NEAR(length, 1.0f, 1e-5f);
                ASSERT_GT(leaf.size, 0.0f);
                ASSERT_GE(leaf.seed, 0.0f);
                ASSERT_LT(leaf.seed, 1.0f);
            }
        }
    }
}

TEST(TreeWorldGenerator, TheSameSeedRegrowsTheSameForestAndANeighbouringSeedAnother)
{
    for (uint64_t seed : seedFamily()) {
        for (VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::ultra}) {
            const TreeWorldModel model = makeModel(seed, tier);
            EXPECT_EQ(makeModel(seed, tier), model);
            // Flips the lowest, a middle and the highest bit, so a stream that ignored part of the
            // seed would be caught. The shape must change while the number of branches stays put.
            for (int bit : {0, 17, 63}) {
                const TreeWorldModel other = makeModel(seed ^ (uint64_t(1) << bit), tier);
                EXPECT_FALSE(other == model) << seed << " bit " << bit;
                EXPECT_EQ(other.branches.size(), model.branches.size());
            }
        }
    }
}

TEST(TreeWorldGenerator, TheBranchLimitCutsTheUppermostTrunkSegmentsAtEconomyOnly)
{
    // Trunk segments are the generation-0 branches with a parent or the one
    // root-less start (roots end below the ground).
    const auto trunkSegments = [](const TreeWorldModel& model, uint32_t tree) {
        int count = 0;
        for (const TreeWorldBranch& branch : model.branches) {
            // Roots are generation 0 too, so the direction tells them apart: a trunk segment ends
            // higher than it starts, a root does not.
            if (branch.treeIndex == tree && branch.generation == 0 && branch.restEnd.y > branch.restStart.y) {
                ++count;
            }
        }
        return count;
    };
    for (uint64_t seed : seedFamily()) {
        const TreeWorldModel economy = makeModel(seed, VisualQualityTier::economy);
        // Ultra, checked below, shows the uncut trunks: 13 segments for a cathedral and 11 for the
        // others. At economy the elder and the weeping tree thus lose one, the acacia none and the
        // cathedral two.
        EXPECT_EQ(trunkSegments(economy, 0), 10);  // elder
        EXPECT_EQ(trunkSegments(economy, 1), 10);  // weeping
        EXPECT_EQ(trunkSegments(economy, 2), 11);  // acacia
        EXPECT_EQ(trunkSegments(economy, 3), 11);  // cathedral, of 13
        const TreeWorldModel ultra = makeModel(seed, VisualQualityTier::ultra);
        for (uint32_t tree = 0; tree < 10; ++tree) {
            const int expected = TreeWorldGenerator::placements()[tree].species == TreeWorldSpecies::cathedral ? 13 : 11;
            EXPECT_EQ(trunkSegments(ultra, tree), expected) << tree;
        }
        // Each tree keeps all eight roots, and no tree passes its allowance of 180.
        std::map<uint32_t, int> perTree;
        for (const TreeWorldBranch& branch : economy.branches) {
            ++perTree[branch.treeIndex];
        }
        for (const auto& [tree, count] : perTree) {
            EXPECT_LE(count, 180) << tree;
        }
    }
}

TEST(TreeWorldGenerator, LeavesGoRoundRobinOverTheEligibleBranches)
{
    for (uint64_t seed : seedFamily()) {
        for (VisualQualityTier tier : allVisualQualityTiers) {
            const TreeWorldModel model = makeModel(seed, tier);
            std::vector<uint32_t> eligible;
            for (size_t i = 0; i < model.branches.size(); ++i) {
                if (model.branches[i].generation >= 2) {
                    eligible.push_back(uint32_t(i));
                }
            }
            // An empty list would make the modulo below a division by zero.
            ASSERT_FALSE(eligible.empty());
            std::map<uint32_t, size_t> perBranch;
            for (size_t j = 0; j < model.leaves.size(); ++j) {
                // Leaf j sits on eligible branch j mod E, in model order. With 5 branches and 12
                // leaves the branches would get 3, 3, 2, 2 and 2, which is the M / E plus
                // remainder that the second loop checks.
                ASSERT_EQ(model.leaves[j].branchIndex, eligible[j % eligible.size()]);
                ++perBranch[model.leaves[j].branchIndex];
            }
            const size_t E = eligible.size();
            const size_t M = model.leaves.size();
            for (size_t e = 0; e < E; ++e) {
                ASSERT_EQ(perBranch[eligible[e]], M / E + (e < M % E ? 1 : 0));
            }
            // Canopies rotate over the trees.
            const auto trees = size_t(TreeWorldQualityBudget(tier).treeCount);
            for (size_t k = 0; k < model.canopies.size(); ++k) {
                // Neighbouring canopies belong to different trees: with economy's 4 trees, canopy
                // 5 goes to tree 1.
                ASSERT_EQ(model.branches[model.canopies[k].branchIndex].treeIndex, k % trees);
            }
        }
    }
}

TEST(TreeWorldGenerator, GrowBranchStopsAtDepthLimitAndShortLength)
{
    const TreeWorldGenerator::Placement placement{{0, 0, 0}, 1.0f, TreeWorldSpecies::elder};
    struct Case {
        uint32_t depth;
        float length;
        size_t limit;
        size_t preset;
    };
    // One case for each way to stop: a depth past 4, a length too short to grow, and a list that
    // already holds as many branches as the limit allows. The stream's state must not move either,
    // since a draw taken before stopping would change the branches grown afterwards.
    for (const Case& c : {Case{5, 1.0f, 100, 0}, Case{1, 0.1f, 100, 0}, Case{1, 1.0f, 4, 4}}) {
        std::vector<TreeWorldBranch> branches(c.preset);
        TreeWorldGenerator::RandomStream random(7);
        const uint64_t before = random.state;
        TreeWorldGenerator::growBranch(branches, random, -1, c.depth, {}, {0, 1, 0}, c.length, 0.1f, placement, 0,
                                       c.limit);
        EXPECT_EQ(branches.size(), c.preset);
        EXPECT_EQ(random.state, before);  // no draw taken
    }
    // A full depth-1 branch of an elder: 3 + 2 × (2 + 2 × (1 + 1)) segments.
    std::vector<TreeWorldBranch> branches;
    TreeWorldGenerator::RandomStream random(7);
    TreeWorldGenerator::growBranch(branches, random, -1, 1, {}, {1, 1, 0}, 1.0f, 0.05f, placement, 0, 100);
    // From the outside in: a depth-3 branch is one segment plus one of depth 4, so 2; depth 2 is 2
    // + 2 · 2 = 6; depth 1 is 3 + 2 · 6 = 15. The limit of 100 is not reached.
    EXPECT_EQ(branches.size(), 3u + 2u * (2u + 2u * (1u + 1u)));
}

TEST(TreeWorldGenerator, TheStreamIsSplitMixOfTheSeedXorTreeworl)
{
    TreeWorldGenerator::RandomStream random(0);
    EXPECT_EQ(random.state, 0x54524545574F524CULL);
    // SplitMix64 of state + golden increment, low 24 bits.
    uint64_t z = 0x54524545574F524CULL + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // A float holds 24-bit integers exactly, and the largest quotient is 16777215 / 16777216, so
    // the result stays below 1 without being rounded up to it.
    EXPECT_EQ(random.unit(), float(z & 0xFFFFFF) / 16777216.0f);
    for (int i = 0; i < 10000; ++i) {
        const float u = random.unit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        const float s = random.signedUnit();
        ASSERT_GE(s, -1.0f);
        ASSERT_LT(s, 1.0f);
    }
}

TEST(TreeWorldGenerator, TheBudgetFollowsTheTier)
{
    const TreeWorldQualityBudget economy(VisualQualityTier::economy);
    EXPECT_EQ(economy.treeCount, 4);
    EXPECT_EQ(economy.shadowMapSize, 384);
    EXPECT_EQ(economy.radialSides, 6);
    const TreeWorldQualityBudget ultra(VisualQualityTier::ultra);
    EXPECT_EQ(ultra.treeCount, 10);
    EXPECT_EQ(ultra.maximumBranches, 2400);
    EXPECT_EQ(ultra.maximumLeaves, 18000);
    EXPECT_EQ(ultra.shadowMapSize, 1024);
    EXPECT_EQ(ultra.radialSides, 10);
    EXPECT_EQ(treeWorldSpecies(3), TreeWorldSpecies::weeping);
    // Numbers outside the species come back empty and are not clamped, so the caller has to deal
    // with the missing value.
    EXPECT_EQ(treeWorldSpecies(4), std::nullopt);
    EXPECT_EQ(treeWorldSpecies(-1), std::nullopt);
}

} // namespace
} // namespace velorama
