/*
 * Grows one fixed forest and compares it with stored results at three depths. The opening branches
 * are checked field by field, a digest covers the links and kinds across the whole model, and sums
 * cover the floating-point values that the digest leaves out. A failure in the table points to the
 * first branch that differs; a failure in the digest or sums alone means the change comes later or
 * in a field the table check skips. An intended change to the generator's output needs new stored
 * values in each of the three that it touches.
 */
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>

// Seed 0 at economy as tree_forest_reference.py beside this file grows it,
// written independently of the generator (integers for the stream, every
// operation rounded to 32-bit float). A draw taken out of order, or one taken
// for a skipped item, changes these values.

namespace velorama {
namespace {

const TreeWorldBranch referenceBranches[] = {
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {0.611096025f, -0.0616967641f, 0.0849156454f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.570842862f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {0.459349006f, -0.0645592809f, 0.453639209f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.328464568f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {-0.0804163516f, -0.0654989704f, 0.650034428f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.764404535f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {-0.629746795f, -0.0879336819f, 0.613719881f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.758604705f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {-0.956190288f, -0.0960636288f, 0.0923151001f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.517225444f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {-0.638563395f, -0.0807806179f, -0.494760096f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.0285556316f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {-0.099540554f, -0.0814082548f, -0.8079741f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.260647893f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0.0f, 0.0450000018f, 0.0f}, {0.547593594f, -0.0744851753f, -0.504921257f}, 0.154100001f, 0.0335000008f, 0.959999979f, 0.5610255f},
    {-1, 0, TreeWorldSpecies::elder, 0, {0, 0, 0}, {0.0167826712f, 0.425750405f, 0.0030051996f}, 0.308200002f, 0.288793325f, 0.939999998f, 0.45634383f},
    {8, 0, TreeWorldSpecies::elder, 0, {0.0167826712f, 0.425750405f, 0.0030051996f}, {0.0500064604f, 0.918971062f, 0.0112344529f}, 0.287323177f, 0.269011289f, 0.924000025f, 0.831166446f},
    {9, 0, TreeWorldSpecies::elder, 0, {0.0500064604f, 0.918971062f, 0.0112344529f}, {0.0970871747f, 1.3815999f, 0.0100851515f}, 0.266008973f, 0.248809665f, 0.907999992f, 0.189312041f},
    {10, 0, TreeWorldSpecies::elder, 0, {0.0970871747f, 1.3815999f, 0.0100851515f}, {0.147940055f, 1.87190652f, -0.00170567725f}, 0.244201124f, 0.228133783f, 0.89200002f, 0.743694842f},
    {11, 0, TreeWorldSpecies::elder, 0, {0.147940055f, 1.87190652f, -0.00170567725f}, {0.184484392f, 2.35601401f, -0.0265392698f}, 0.221828654f, 0.20691435f, 0.875999987f, 0.588279545f},
    {12, 0, TreeWorldSpecies::elder, 1, {0.184484392f, 2.35601401f, -0.0265392698f}, {-0.0984565914f, 2.51678061f, -0.0949459821f}, 0.111533687f, 0.0754055306f, 0.680000007f, 0.821472585f},
    {13, 0, TreeWorldSpecies::elder, 1, {-0.0984565914f, 2.51678061f, -0.0949459821f}, {-0.404452562f, 2.67659616f, -0.149044856f}, 0.0842244029f, 0.0592608675f, 0.680000007f, 0.899928093f},
    {14, 0, TreeWorldSpecies::elder, 1, {-0.404452562f, 2.67659616f, -0.149044856f}, {-0.659389377f, 2.79713702f, -0.189436689f}, 0.0547608882f, 0.0401155278f, 0.680000007f, 0.767504454f},
    {15, 0, TreeWorldSpecies::elder, 2, {-0.659389377f, 2.79713702f, -0.189436689f}, {-0.881225705f, 2.91218781f, -0.0922884718f}, 0.056454327f, 0.0398311764f, 0.539999962f, 0.821019113f},
    {16, 0, TreeWorldSpecies::elder, 2, {-0.881225705f, 2.91218781f, -0.0922884718f}, {-1.0968883f, 3.00871873f, 0.0450676754f}, 0.0277179852f, 0.020711923f, 0.539999962f, 0.853300154f},
    {17, 0, TreeWorldSpecies::elder, 3, {-1.0968883f, 3.00871873f, 0.0450676754f}, {-1.24805999f, 3.12069082f, 0.334937811f}, 0.027365746f, 0.0203802213f, 0.399999976f, 0.825803339f},
    {18, 0, TreeWorldSpecies::elder, 4, {-1.24805999f, 3.12069082f, 0.334937811f}, {-1.24828529f, 3.17480159f, 0.502362847f}, 0.0142007014f, 0.0101663843f, 0.25999999f, 0.526618123f},
};

// Folds the integer fields into one number, in list order, so moving an item matters as well as
// changing one. Floating-point fields stay out, because a rounding difference in the last bit
// would change the whole digest.
uint64_t structureDigest(const TreeWorldModel& model)
{
    uint64_t h = 1469598103934665603ULL;
    // Multiplying by an odd number modulo 2^64 can be undone, so two different states stay
    // different while the same values follow. One changed field therefore changes the final
    // result. The start value and multiplier are part of the stored digest and must change
    // together with it.
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    for (const TreeWorldBranch& branch : model.branches) {
        // The cast turns the parent index -1 into 4294967295 before it widens to 64 bits. Widening
        // the signed value directly would set the upper half too and give another digest.
        mix(uint32_t(branch.parentIndex));
        mix(branch.treeIndex);
        mix(uint64_t(branch.species));
        mix(branch.generation);
    }
    for (const TreeWorldCanopy& canopy : model.canopies) {
        mix(canopy.branchIndex);
    }
    for (const TreeWorldLeaf& leaf : model.leaves) {
        mix(leaf.branchIndex);
    }
    return h;
}

// Adds in double, so that summing many floats brings almost no rounding of its own and the
// tolerance is left for the generator's. An empty list gives 0.
template <typename T, typename F> double sum(const std::vector<T>& items, F value)
{
    double total = 0.0;
    for (const T& item : items) {
        total += double(value(item));
    }
    return total;
}

// The fixed part keeps the check usable near zero, where a purely relative tolerance would vanish;
// the relative part grows with the value. An expected 0 allows 2e-6, an expected 3 allows 8e-6.
void expectClose(float actual, float expected) { EXPECT_NEAR(actual, expected, 2e-6f + 2e-6f * std::fabs(expected)); }

TEST(TreeWorldReference, SeedZeroAtEconomyGrowsTheReferenceForest)
{
    const TreeWorldModel model = TreeWorldGenerator::makeModel(0, VisualQualityTier::economy);
    // Stops the test on a wrong count, which also keeps the unchecked subscripts below within the
    // model.
    ASSERT_EQ(model.branches.size(), 709u);
    for (size_t i = 0; i < std::size(referenceBranches); ++i) {
        SCOPED_TRACE(i);
        const TreeWorldBranch& actual = model.branches[i];
        const TreeWorldBranch& expected = referenceBranches[i];
        // The tree index and species are not compared here; the digest below covers them for every
        // branch.
        EXPECT_EQ(actual.parentIndex, expected.parentIndex);
        EXPECT_EQ(actual.generation, expected.generation);
        expectClose(actual.restStart.x, expected.restStart.x);
        expectClose(actual.restStart.y, expected.restStart.y);
        expectClose(actual.restStart.z, expected.restStart.z);
        expectClose(actual.restEnd.x, expected.restEnd.x);
        expectClose(actual.restEnd.y, expected.restEnd.y);
        expectClose(actual.restEnd.z, expected.restEnd.z);
        expectClose(actual.startRadius, expected.startRadius);
        expectClose(actual.endRadius, expected.endRadius);
        expectClose(actual.stiffness, expected.stiffness);
        EXPECT_EQ(actual.seed, expected.seed);  // a draw, exact
    }

    EXPECT_EQ(structureDigest(model), 0x4d86bdada7167f60ULL);
    // Sums over the whole model: a shifted draw moves them far beyond rounding.
    const auto near = [](double actual, double expected) { EXPECT_NEAR(actual, expected, 1e-3 + 1e-5 * std::fabs(expected)); };
    // Sums ignore order: two items that merely swapped values would pass here, so position is left
    // to the table and the digest.
    near(sum(model.branches, [](const TreeWorldBranch& b) { return b.restEnd.x; }), -259.157451);
    near(sum(model.branches, [](const TreeWorldBranch& b) { return b.restEnd.y; }), 2215.68683);
    near(sum(model.branches, [](const TreeWorldBranch& b) { return b.restEnd.z; }), -130.087554);
    near(sum(model.branches, [](const TreeWorldBranch& b) { return b.startRadius + b.endRadius; }), 39.3822747);
    near(sum(model.branches, [](const TreeWorldBranch& b) { return b.seed; }), 364.009797);
    near(sum(model.canopies, [](const TreeWorldCanopy& c) { return c.radius; }), 49.1440014);
    near(sum(model.canopies, [](const TreeWorldCanopy& c) { return c.seed; }), 159.803086);
    // The sideways offsets nearly cancel, so the fixed 0.001 makes up almost the whole tolerance;
    // the relative part would allow only about 6e-8.
    near(sum(model.leaves, [](const TreeWorldLeaf& l) { return l.localOffset.x; }), -0.00622021815);
    near(sum(model.leaves, [](const TreeWorldLeaf& l) { return l.localOffset.y; }), -56.9867111);
    near(sum(model.leaves, [](const TreeWorldLeaf& l) { return l.localOffset.z; }), 4.10308076);
    near(sum(model.leaves, [](const TreeWorldLeaf& l) { return l.normal.y; }), 1583.43093);
    near(sum(model.leaves, [](const TreeWorldLeaf& l) { return l.size; }), 166.746084);
    near(sum(model.leaves, [](const TreeWorldLeaf& l) { return l.seed; }), 1610.32255);
}

} // namespace
} // namespace velorama
