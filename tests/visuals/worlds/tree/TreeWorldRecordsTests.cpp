/*
 * Checks the byte layout of the tree world's GPU records, the shared index lists for leaf cards
 * and branch tubes, the chapter colour grade and the audio envelope. The record test grows a model
 * and compares the packed bytes with it, so both sides follow the generator. The index tests
 * rebuild the vertex positions on the CPU and judge the triangles by area and facing, which ties
 * the index lists to the vertex numbering the shaders use. The last two tests compare against
 * worked values, and the envelope test carries one object through successive updates, so its steps
 * depend on their order.
 */
#include "visuals/worlds/tree/ForestChapterGrade.h"
#include "visuals/worlds/tree/SourcedAudioEnvelope.h"
#include "visuals/worlds/tree/TreeWorldGPURecords.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace velorama {
namespace {

TEST(TreeWorldRecords, RecordsArePackedSixteenByteVectors)
{
    // Sizes and offsets are multiples of 16, so each member starts on a four-component vector
    // boundary. Adding or reordering a member shifts what a shader reads without any compile error
    // on this side.
    EXPECT_EQ(sizeof(TreeWorldBranchGPU), 48u);
    EXPECT_EQ(sizeof(TreeWorldCanopyGPU), 32u);
    EXPECT_EQ(sizeof(TreeWorldLeafGPU), 48u);
    EXPECT_EQ(offsetof(TreeWorldBranchGPU, endAndRadius), 16u);
    EXPECT_EQ(offsetof(TreeWorldBranchGPU, material), 32u);
    EXPECT_EQ(offsetof(TreeWorldCanopyGPU, shape), 16u);
    EXPECT_EQ(offsetof(TreeWorldLeafGPU, normalAndSeed), 16u);
    EXPECT_EQ(offsetof(TreeWorldLeafGPU, metadata), 32u);

    const TreeWorldModel model = TreeWorldGenerator::makeModel(8, VisualQualityTier::economy);
    const std::vector<TreeWorldCanopyGPU> canopies = makeCanopyRecords(model.canopies);
    ASSERT_EQ(canopies.size(), model.canopies.size());
    for (size_t i = 0; i < canopies.size(); ++i) {
        // The record is copied out as raw words, so the test sees the bits in memory order
        // whatever the members are called. Words 0 to 3 are integers; words 4 to 7 are copied
        // again into floats, since converting them by value would change them.
        uint32_t words[8];
        std::memcpy(words, &canopies[i], sizeof(words));
        EXPECT_EQ(words[0], model.canopies[i].branchIndex);
        EXPECT_EQ(words[1], uint32_t(model.canopies[i].species));
        EXPECT_EQ(words[2], 0u);
        float shape[4];
        std::memcpy(shape, &words[4], sizeof(shape));
        EXPECT_EQ(shape[0], model.canopies[i].radius);
        EXPECT_EQ(shape[1], model.canopies[i].seed);
    }
    const std::vector<TreeWorldLeafGPU> leaves = makeLeafRecords(model.leaves);
    ASSERT_EQ(leaves.size(), model.leaves.size());
    // Comparing the last leaf shows that the order is kept right to the end of the list. back()
    // needs a list that is not empty.
    const TreeWorldLeaf& leaf = model.leaves.back();
    EXPECT_EQ(leaves.back().offsetAndSize, (Float4{leaf.localOffset.x, leaf.localOffset.y, leaf.localOffset.z, leaf.size}));
    EXPECT_EQ(leaves.back().normalAndSeed, (Float4{leaf.normal.x, leaf.normal.y, leaf.normal.z, leaf.seed}));
    EXPECT_EQ(leaves.back().metadata, (UInt4{leaf.branchIndex, uint32_t(leaf.species), 0, 0}));

    // The subscript is unchecked, so the model for seed 8 must hold at least 201 branches.
    const TreeWorldBranch& branch = model.branches[200];
    const TreeWorldBranchGPU rest = makeRestBranchRecord(branch);
    EXPECT_EQ(rest.material, (Float4{float(int(branch.species)), float(branch.generation), branch.seed, 0.0f}));
    EXPECT_EQ(rest.endAndRadius, (Float4{branch.restEnd.x, branch.restEnd.y, branch.restEnd.z, branch.endRadius}));
}

TEST(TreeWorldRecords, TheLeafProfileRepeatsOneCardTwelveTimes)
{
    // A card has 14 vertices: the stem 0, rows starting at 1, 4, 7 and 10, and the tip 13. Two
    // triangles join the stem to the first row, four fill each of the three gaps between rows and
    // two close the tip, giving 16 triangles or 48 indices.
    const auto& indices = treeLeafProfileIndices();
    const std::array<uint16_t, 12> head{0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 4, 5};
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(indices[i], head[i]);
    }
    EXPECT_EQ(indices[42], 10);
    EXPECT_EQ(indices[47], 12);
    // Each copy is the first card moved on by 14 vertices, so checks on the first 48 indices speak
    // for all twelve. The last index is 12 + 14 × 11 = 166.
    for (size_t copy = 1; copy < 12; ++copy) {
        for (size_t i = 0; i < treeLeafCardIndexCount; ++i) {
            ASSERT_EQ(indices[copy * 48 + i], indices[i] + 14 * copy);
        }
    }
    EXPECT_EQ(indices[575], 166);
    // Every card uses each of its 14 vertices.
    std::array<int, 14> used{};
    for (size_t i = 0; i < 48; ++i) {
        ASSERT_LT(indices[i], 14);
        ++used[indices[i]];
    }
    for (int count : used) {
        EXPECT_GT(count, 0);
    }
}

TEST(TreeWorldRecords, EconomyCardsListTheirOutlineInFourTrianglesAlone)
{
    // A card as the shaders lay it out: the stem, four rows of (left, middle,
    // right) from base to tip, the tip; flat, each middle midway between its ends.
    std::array<std::array<double, 2>, 14> point{};
    point[13] = {0.0, 1.0};
    for (int row = 0; row < 4; ++row) {
        const double along = 0.12 + 0.22 * row, width = 0.5 * std::sin(3.14159265 * along) * (1.0 - 0.25 * along);
        for (int column = -1; column <= 1; ++column) point[size_t(1 + 3 * row + column + 1)] = {column * width, along};
    }
    // Signed area of a triangle: positive when its corners run counter-clockwise with x to the
    // right and the card's length upwards. The sign therefore carries the winding.
    const auto area = [&](uint32_t a, uint32_t b, uint32_t c) {
        return 0.5 * ((point[b][0] - point[a][0]) * (point[c][1] - point[a][1]) -
                      (point[c][0] - point[a][0]) * (point[b][1] - point[a][1]));
    };
    // What the economy card keeps: the stem, the two inner rows and the tip.
    double outline = 0.0;
    // The ring runs counter-clockwise from the stem up the right side to the tip and down the
    // left. Fanning it from vertex 0 makes the first and last terms zero, because they repeat that
    // vertex, and leaves four real triangles.
    const uint32_t ring[6] = {0, 6, 9, 13, 7, 4};
    for (int k = 0; k < 6; ++k) outline += area(0, ring[k], ring[(k + 1) % 6]);

    const auto fine = treeExpandedCardIndices(5);
    const auto coarse = treeExpandedCardIndices(5, true);
    ASSERT_EQ(fine.size(), 5 * treeLeafCardIndexCount);
    // Only the four triangles with area are listed: the software rasteriser
    // sets up every listed triangle.
    ASSERT_EQ(coarse.size(), 5 * treeCoarseCardIndexCount);
    ASSERT_EQ(treeCoarseCardIndexCount, 12u);
    for (size_t card = 0; card < 5; ++card) {
        const auto base = uint32_t(14 * card);
        // The full card's triangles all wind one way.
        const uint32_t* first = &fine[card * 48];
        // The stem triangle sets the reference sign. With corners 0, 1, 2 its area is about
        // -0.0107, so the full card runs clockwise in this plane, and a positive product means the
        // same facing and an area that is not zero.
        const double winding = area(first[0] - base, first[1] - base, first[2] - base);
        for (size_t t = 0; t < 16; ++t) {
            const uint32_t* whole = &fine[card * 48 + 3 * t];
            EXPECT_GT(winding * area(whole[0] - base, whole[1] - base, whole[2] - base), 0.0) << t;
        }
        std::array<int, 14> used{};
        double covered = 0.0;
        for (size_t t = 0; t < 4; ++t) {
            const uint32_t* tri = &coarse[card * 12 + 3 * t];
            uint32_t v[3];
            for (int c = 0; c < 3; ++c) {
                // The range checks must come before the subtraction: an index below base would
                // wrap to a huge unsigned value and read outside the arrays.
                ASSERT_GE(tri[c], base);
                ASSERT_LT(tri[c], base + 14);
                v[c] = tri[c] - base;
                ++used[v[c]];
            }
            // Every kept triangle faces the way the full card's do, so none overlaps another.
            const double a = area(v[0], v[1], v[2]);
            EXPECT_GT(a * winding, 1e-6) << t;
            covered += std::fabs(a);
        }
        // These two lists split the 14 vertices between them: the middles and the outer rows are
        // dropped, the six outline corners stay.
        for (int v : {1, 2, 3, 5, 8, 10, 11, 12}) EXPECT_EQ(used[v], 0) << v;
        for (int v : {0, 4, 6, 7, 9, 13}) EXPECT_GT(used[v], 0) << v;
        // Six corners need 6 - 2 = 4 triangles. Equal facing together with a total equal to the
        // outline's area rules out both gaps and overlaps.
        EXPECT_NEAR(covered, std::fabs(outline), 1e-9);
    }
}

TEST(TreeWorldRecords, BranchTubeIndicesShadeEachRingVertexOnceAndFaceOutwards)
{
    for (uint32_t sides : {6u, 10u}) {
        SCOPED_TRACE(sides);
        const size_t branches = 3;
        const auto indices = treeBranchTubeIndices(branches, sides);
        // Three rings bound two bands of quads, so a branch takes 2 × sides × 2 triangles of three
        // indices. Six sides give 72 indices per branch.
        ASSERT_EQ(indices.size(), 12 * sides * branches);
        // Ring vertex (ring, side) of a unit tube along +Y, as the tube's vertex
        // function places it: cos a · u + sin a · v with u × v along the axis.
        const auto place = [&](uint32_t local) {
            // Each ring holds sides + 1 vertices: the last lies where the first does, at a full
            // turn, but keeps its own number.
            const uint32_t ring = local / (sides + 1), side = local % (sides + 1);
            const double angle = 2.0 * M_PI * side / sides;
            return std::array<double, 3>{std::sin(angle), 0.5 * ring, std::cos(angle)};
        };
        for (size_t b = 0; b < branches; ++b) {
            std::vector<int> used(3 * (sides + 1), 0);
            for (size_t t = 0; t < 4 * sides; ++t) {
                std::array<std::array<double, 3>, 3> p;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t index = indices[b * 12 * sides + 3 * t + c];
                    // A branch's vertex numbers start at the position of its first index, not
                    // right after the previous branch's vertices. With six sides, branch 1 starts
                    // at 72 and uses 72 to 92, leaving a gap before 144.
                    ASSERT_GE(index, b * 12 * sides);
                    const uint32_t local = index - uint32_t(b * 12 * sides);
                    ASSERT_LT(local, 3 * (sides + 1));
                    ++used[local];
                    p[c] = place(local);
                }
                // Counter-clockwise seen from outside: the face's normal points away from the axis.
                const std::array<double, 3> e1{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                const std::array<double, 3> e2{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                const std::array<double, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                              e1[0] * e2[1] - e1[1] * e2[0]};
                // Dots the normal with the sum of the corners' distances from the axis. Height is
                // left out because only the sideways direction tells inside from outside.
                const double outward = n[0] * (p[0][0] + p[1][0] + p[2][0]) + n[2] * (p[0][2] + p[1][2] + p[2][2]);
                EXPECT_GT(outward, 0.0) << "triangle " << t;
            }
            for (int count : used) EXPECT_GT(count, 0);
        }
    }
}

HighFidelityJourneyState journey(int chapter, float progress)
{
    HighFidelityJourneyState state;
    state.chapterIndex = chapter;
    state.chapterProgress = progress;
    return state;
}

TEST(ForestChapterGrade, FollowsTheChaptersContinuouslyAndClampsProgress)
{
    struct Case {
        int chapter;
        float progress;
        Float4 grade;
    };
    // Out-of-range input lands on the nearest valid value: progress -3 and 9 give the start and
    // end of chapter 2, and chapter -1 gives chapter 0's grade. The NaN row needs finite output,
    // as a NaN result would fail the comparison.
    const Case cases[] = {
        {0, 0.7f, {0.22f, 0.42f, 0.0f, 0.48f}},
        {3, 1.0f, {1.0f, 1.0f, 0.64f, 0.0f}},
        {4, 0.0f, {1.0f, 1.0f, 0.64f, 0.0f}},
        {4, 0.5f, {1.0f, 1.0f, 1.0f, 0.0f}},
        {7, 0.0f, {0.34f, 0.44f, 0.0f, 0.74f}},
        {-1, 1.0f, {0.22f, 0.42f, 0.0f, 0.48f}},
        {2, -3.0f, {0.32f, 0.54f, 0.0f, 0.38f}},
        {2, 9.0f, {0.56f, 0.76f, 0.18f, 0.0f}},
        {5, NAN, {1.0f, 0.96f, 0.64f, 0.0f}},
    };
    for (const Case& c : cases) {
        const Float4 grade = forestChapterGrade(journey(c.chapter, c.progress));
        EXPECT_NEAR(grade.x, c.grade.x, 1e-6f) << c.chapter << " " << c.progress;
        EXPECT_NEAR(grade.y, c.grade.y, 1e-6f) << c.chapter << " " << c.progress;
        EXPECT_NEAR(grade.z, c.grade.z, 1e-6f) << c.chapter << " " << c.progress;
        EXPECT_NEAR(grade.w, c.grade.w, 1e-6f) << c.chapter << " " << c.progress;
    }
    // Chapters 2, 3, 5 and 6 end where the next begins.
    for (int chapter : {2, 3, 5, 6}) {
        // Both sides come from the function itself, so retuned colours still pass as long as the
        // joins meet.
        const Float4 end = forestChapterGrade(journey(chapter, 1.0f));
        const Float4 start = forestChapterGrade(journey(chapter + 1, 0.0f));
        EXPECT_NEAR(end.x, start.x, 1e-6f) << chapter;
        EXPECT_NEAR(end.y, start.y, 1e-6f) << chapter;
        EXPECT_NEAR(end.z, start.z, 1e-6f) << chapter;
        EXPECT_NEAR(end.w, start.w, 1e-6f) << chapter;
    }
}

TEST(SourcedAudioEnvelope, RisesFasterThanItFallsAndHoldsAPeak)
{
    SourcedAudioEnvelope envelope;
    // The last component takes the larger of 0.9 and 0.75 × 0.4 = 0.3 at once, without smoothing.
    // The others approach their targets over a rise time of 0.8 s: x reaches about 0.889 × 0.632 =
    // 0.562.
    envelope.update({1.0f, NAN, 5.0f, 0.0f}, {0.9f, 0.4f, 0, 0}, 0.8f);
    const float target = 1.0f - std::exp(-2.2f);
    EXPECT_NEAR(envelope.value.x, target * (1.0f - std::exp(-1.0f)), 1e-6f);  // one rise time
    EXPECT_EQ(envelope.value.y, 0.0f);                                        // NaN counts as silence
    EXPECT_NEAR(envelope.value.z, (1.0f - std::exp(-3.3f)) * (1.0f - std::exp(-1.0f)), 1e-6f);  // capped at 1.5
    EXPECT_EQ(envelope.value.w, 0.9f);

    const Float4 held = envelope.value;
    // A zero or negative step leaves the state as it was, even with NaN pulses. Exact equality
    // also catches NaN leaking in, since NaN never equals itself.
    envelope.update({0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f);
    EXPECT_EQ(envelope.value, held);
    envelope.update({0, 0, 0, 0}, {NAN, NAN, 0, 0}, -1.0f);
    EXPECT_EQ(envelope.value, held);

    envelope.update({0, 0, 0, 0}, {0.1f, 2.0f, 0, 0}, 0.22f);
    EXPECT_NEAR(envelope.value.x, held.x * std::exp(-0.22f / 2.0f), 1e-6f);  // falls over 2 s
    EXPECT_EQ(envelope.value.w, 1.5f);  // 0.75 × 2 capped at 1.5, above the decayed 0.9
    // The peak falls by a factor of e in 0.22 s, from 1.5 to about 0.552, while x needs 2 s for
    // the same drop.
    envelope.update({0, 0, 0, 0}, {0, 0, 0, 0}, 0.22f);
    EXPECT_NEAR(envelope.value.w, 1.5f * std::exp(-1.0f), 1e-6f);
}

} // namespace
} // namespace velorama
