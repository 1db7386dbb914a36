// The grid generators: how primitives are filed, the shared grid rule over
// every member with generated counts and arguments, and each member's own
// edge cases.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/spatial/ProceduralGroundProfile.h"
#include "visuals/worlds/spatial/SceneMeshChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace velorama;
using velorama::testing::expectWellFormed;
using velorama::testing::sameBytes;

namespace {

// Drives the builder's grid members directly and checks how they file vertices, indices and
// translucent parts. The numbers here differ from one another so that a swapped field shows: they
// end up in color, color.w, position.w for the material, normal.w, detail.z and detail.w, in that
// order. A table of members is run through one shared grid rule with random arguments, each time
// building the mesh twice from the same seed. Separate tests then pin the shapes, the refused
// inputs and the choice of ground colours and grids.
PWVertexValues values(float material, Float3 color = {0.3f, 0.4f, 0.5f})
{
    return {color, 0.25f, material, 0.5f, 1.5f, 7.0f};
}

// Leaves out w, which holds the material in a position and has to be checked separately.
void expectNear(Float4 actual, Float3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Checks the kind and the payload as well as the throw. An exception of another type is not caught
// here and fails the test by itself.
void expectMeshFailure(const std::function<void()>& work)
{
    try {
        work();
        ADD_FAILURE() << "no failure";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "procedural world mesh");
    }
}

TEST(PWSceneMeshBuilder, FilesPrimitivesByMaterial)
{
    struct Case {
        float material;
        bool silk;
        bool translucent;
        int64_t part;
    };
    // The material is cut to a whole number towards zero, and 2, 4, 6, 8 and 11 are translucent:
    // 2.9 goes to part 2, while −0.5 is solid. With silk, exactly 4.0 turns solid but 4.5 still
    // goes to part 4, so that exception looks at the uncut value.
    const Case cases[] = {
        {2.9f, false, true, 2}, {2.0f, false, true, 2},  {4.0f, false, true, 4},  {6.5f, false, true, 6},
        {8.0f, false, true, 8}, {11.99f, false, true, 11}, {12.0f, false, false, 0}, {3.0f, false, false, 0},
        {0.0f, false, false, 0}, {9.0f, false, false, 0}, {10.0f, false, false, 0}, {-2.0f, false, false, 0},
        {-0.5f, false, false, 0}, {4.0f, true, false, 0}, {4.5f, true, true, 4},  {2.0f, true, true, 2},
        {1e9f, false, false, 0},
    };
    for (const Case& c : cases) {
        // Style 11 is what turns the silk exception on.
        PWSceneMeshBuilder b(c.silk ? 11 : 0, 0);
        // Both planes have six cells and so 36 indices, which makes the solid list 72 long if the
        // second is solid and 36 if it is not.
        b.appendCeilingPlane(2, 3, values(0.0f));   // something solid before it
        b.appendWaterPlane(3, 2, values(c.material));
        const std::string what = std::to_string(c.material) + (c.silk ? " silk" : "");
        // The vertices keep the material as given, 2.9 for example, though the part is filed under
        // 2.
        EXPECT_EQ(b.vertices.back().position.w, c.material) << what;
        EXPECT_EQ(b.translucentParts.size(), c.translucent ? 1u : 0u) << what;
        EXPECT_EQ(b.solidIndices.size(), c.translucent ? 36u : 72u) << what;
        EXPECT_EQ(b.translucentIndices.size(), c.translucent ? 36u : 0u) << what;
        if (c.translucent) { EXPECT_EQ(b.translucentParts[0].material, c.part) << what; }
        expectWellFormed(b);
    }
}

TEST(PWSceneMeshBuilder, WaterPlaneOfOneCell)
{
    PWSceneMeshBuilder b;
    b.appendWaterPlane(1, 1, values(2.0f));
    ASSERT_EQ(b.vertices.size(), 4u);
    const Float3 corners[] = {{-34, -0.28f, -28}, {34, -0.28f, -28}, {-34, -0.28f, 112}, {34, -0.28f, 112}};
    const Float4 uv[] = {{0, 0, 1.5f, 7}, {1, 0, 1.5f, 7}, {0, 1, 1.5f, 7}, {1, 1, 1.5f, 7}};
    for (size_t k = 0; k < 4; ++k) {
        expectNear(b.vertices[k].position, corners[k], 1e-4f);
        EXPECT_EQ(b.vertices[k].normal, Float4(0, 1, 0, 0.5f));
        EXPECT_EQ(b.vertices[k].color, Float4(0.3f, 0.4f, 0.5f, 0.25f));
        EXPECT_EQ(b.vertices[k].detail, uv[k]);
    }
    EXPECT_TRUE(b.solidIndices.empty());
    // Row 0 holds vertices 0 and 1, row 1 holds 2 and 3, and the cell's two triangles share the
    // edge from 1 to 2.
    EXPECT_EQ(b.translucentIndices, (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    ASSERT_EQ(b.translucentParts.size(), 1u);
    EXPECT_EQ(b.translucentParts[0].start, 0);
    EXPECT_EQ(b.translucentParts[0].count, 6);
    EXPECT_NEAR(b.translucentParts[0].center.x, 0.0f, 1e-5f);
    EXPECT_NEAR(b.translucentParts[0].center.y, -0.28f, 1e-6f);
    // The plane reaches from z = −28 to 112, so its middle is at 84 / 2 = 42.
    EXPECT_NEAR(b.translucentParts[0].center.z, 42.0f, 1e-4f);
}

TEST(PWSceneMeshBuilder, AnEmptyPrimitiveHasAZeroCentre)
{
    PWSceneMeshBuilder b;
    b.appendCeilingPlane(1, 1, values(0));
    // The primitive's first vertex is set past the last one, so it has no vertices to average. Its
    // centre must then be zero and not the result of 0 / 0.
    b.addPrimitive(b.vertices.size(), {0, 1, 2}, 8.0f);
    ASSERT_EQ(b.translucentParts.size(), 1u);
    EXPECT_EQ(b.translucentParts[0].center, Float3{});
    EXPECT_EQ(b.translucentParts[0].material, 8);
}

// Every member with its own arguments drawn from `rng`.
using Member = std::function<void(PWSceneMeshBuilder&, int64_t, int64_t, std::mt19937&, const PWVertexValues&)>;

struct NamedMember {
    const char* name;
    Member append;
};

std::vector<NamedMember> members()
{
    // The distribution is made anew for each draw, so no state is carried over besides that of
    // rng.
    const auto f = [](std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto i = [](std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto p3 = [f](std::mt19937& rng) { return Float3{f(rng, -20, 20), f(rng, -3, 10), f(rng, -10, 90)}; };
    // The lambdas copy f, i and p3, which are gone once this function returns. C++ leaves open in
    // which order a call's arguments draw from g, so the values may differ between compilers and
    // should not be pinned.
    return {
        {"terrain", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendTerrain(c, r, i(g, -2, 27), i(g, 0, 1), v); }},
        {"water", [=](auto& b, auto c, auto r, auto&, auto& v) { b.appendWaterPlane(c, r, v); }},
        {"curtain wall", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendCurtainWall(c, r, f(g, 0, 7), v); }},
        {"passage floor", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendPassageFloor(c, r, i(g, 0, 25), f(g, -3, 10), v); }},
        {"hull", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendHull(c, r, f(g, -5, 5), f(g, 0, 90), v); }},
        {"box face", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             // The radius range takes in negative values and ones too large for the box, so the
             // clamping is exercised as well.
             b.appendBoxFace(c, r, f(g, -0.2f, 0.6f), p3(g), {0, 0, -1}, {1, 0, 0}, {0, 1, 0},
                             {f(g, 0.3f, 4), f(g, 0.3f, 4), f(g, 0.3f, 4)}, v);
         }},
        {"canal water", [=](auto& b, auto c, auto r, auto&, auto& v) { b.appendCanalWater(c, r, v); }},
        {"upper channel water", [=](auto& b, auto c, auto r, auto&, auto& v) { b.appendUpperChannelWater(c, r, v); }},
        {"roof", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             // Negative kinds are drawn on purpose, since the remainder of a negative number is
             // negative in C++.
             b.appendRoof(c, r, i(g, -7, 20), f(g, -20, 20), f(g, 3, 9), f(g, 4, 16), f(g, -4, 80), v);
         }},
        {"leaf", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendLeaf(c, r, i(g, -3, 5), p3(g), f(g, -7, 7), v); }},
        {"petal", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendPetal(c, r, f(g, 0.5f, 2), p3(g), f(g, -7, 7), v); }},
        {"loom thread", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             b.appendLoomThread(c, r, i(g, 0, 1), f(g, -9, 9), float(i(g, 0, 21)), v);
         }},
        {"bloom petal", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendBloomPetal(c, r, f(g, -7, 7), v); }},
        {"blade", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             b.appendBlade(c, r, f(g, 1, 9), f(g, -30, 30), f(g, -7, 7), f(g, -3, 0), f(g, 0, 90), v);
         }},
        {"ceiling", [=](auto& b, auto c, auto r, auto&, auto& v) { b.appendCeilingPlane(c, r, v); }},
        {"lava river", [=](auto& b, auto c, auto r, auto&, auto& v) { b.appendLavaRiver(c, r, v); }},
        {"disc", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             b.appendDisc(c, r, f(g, 1, 25), f(g, 0, 0.9f), p3(g), f(g, -1.5f, 1.5f), v);
         }},
        {"silk canopy", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendSilkCanopy(c, r, f(g, 0, 3), v); }},
        {"orbit band", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendOrbitBand(c, r, f(g, 10, 25), float(i(g, 0, 6)), v); }},
        {"curtain band", [=](auto& b, auto c, auto r, auto& g, auto& v) { b.appendCurtainBand(c, r, i(g, 0, 5), v); }},
        {"delta channel", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             b.appendDeltaChannel(c, r, i(g, 0, 6), f(g, -10, 40), float(i(g, 0, 6)), v);
         }},
        {"far plane", [=](auto& b, auto c, auto r, auto&, auto& v) { b.appendFarPlane(c, r, v); }},
        {"reed", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             b.appendReed(c, r, f(g, 1, 6), f(g, -30, 30), f(g, -7, 7), f(g, -3, 0), f(g, 0, 90), v);
         }},
        {"parametric", [=](auto& b, auto c, auto r, auto& g, auto& v) {
             // Drawn once, outside the surface function, so that all points of the grid belong to
             // the same surface.
             const float k = f(g, 0.5f, 3);
             // The 99 in w must not survive: the grid rule expects the material there.
             b.appendParametricSurface(c, r, [k](float u, float w) { return Float4{k * u, u * w, k * w, 99}; }, v);
         }},
    };
}

TEST(PWSceneMeshBuilder, EveryMemberFollowsTheGridRule)
{
    std::mt19937 rng(97);
    const std::pair<int64_t, int64_t> grids[] = {{1, 1}, {1, 6}, {5, 1}, {3, 3}, {7, 4}, {24, 16}};
    for (const NamedMember& member : members()) {
        for (const auto& [columns, rows] : grids) {
            for (int trial = 0; trial < 3; ++trial) {
                PWSceneMeshBuilder b(0, 1);
                // This leaves six vertices and 12 solid indices in the mesh before the member
                // runs.
                b.appendFarPlane(1, 2, values(0));   // the new grid's indices start past earlier vertices
                const size_t base = b.vertices.size(), solid = b.solidIndices.size();
                // Keeping the seed, and not the generator, lets the second build draw the same
                // arguments again.
                const auto seed = rng();
                std::mt19937 args(seed);
                // Material 8 sends the first trial to the translucent list, and 5 sends the others
                // to the solid one, so both ways of filing meet every member and grid.
                const float material = trial == 0 ? 8.0f : 5.0f;
                member.append(b, columns, rows, args, values(material, {0.1f, 0.2f, float(trial)}));
                SCOPED_TRACE(std::string(member.name) + " " + std::to_string(columns) + "x" + std::to_string(rows));
                ASSERT_EQ(b.vertices.size() - base, size_t((columns + 1) * (rows + 1)));
                const auto& list = trial == 0 ? b.translucentIndices : b.solidIndices;
                // The far plane is solid, so the translucent list starts empty and its whole size
                // belongs to the member.
                const size_t added = trial == 0 ? list.size() : list.size() - solid;
                ASSERT_EQ(added, size_t(6 * columns * rows));
                expectWellFormed(b);
                for (size_t k = base; k < b.vertices.size(); ++k) {
                    const PWMeshVertex& v = b.vertices[k];
                    const size_t at = k - base;
                    // Turns the vertex number back into column and row: on a 3 × 3 grid vertex 6
                    // is column 2 of row 1, so u = 2/3 and v = 1/3. The equality is exact, so the
                    // builder has to divide in the same way.
                    EXPECT_EQ(v.detail.x, float(at % size_t(columns + 1)) / float(columns));
                    EXPECT_EQ(v.detail.y, float(at / size_t(columns + 1)) / float(rows));
                    EXPECT_EQ(v.position.w, material);
                    EXPECT_EQ(v.color, Float4(0.1f, 0.2f, float(trial), 0.25f));
                    EXPECT_EQ(v.normal.w, 0.5f);
                    EXPECT_EQ(v.detail.z, 1.5f);
                    EXPECT_EQ(v.detail.w, 7.0f);
                }
                // Each cell: a, b, a+1, a+1, b, b+1.
                const uint32_t first[] = {uint32_t(base), uint32_t(base + columns + 1), uint32_t(base + 1),
                                          uint32_t(base + 1), uint32_t(base + columns + 1),
                                          uint32_t(base + columns + 2)};
                // Checks the grid's first cell, which for a 3 × 3 grid after the six earlier
                // vertices reads 6, 10, 7, 7, 10, 11.
                for (size_t k = 0; k < 6; ++k) EXPECT_EQ(list[list.size() - added + k], first[k]);

                PWSceneMeshBuilder again(0, 1);
                again.appendFarPlane(1, 2, values(0));
                std::mt19937 same(seed);
                member.append(again, columns, rows, same, values(material, {0.1f, 0.2f, float(trial)}));
                EXPECT_TRUE(sameBytes(b, again));
            }
        }
    }
}

TEST(PWSceneMeshBuilder, RejectsWhatWouldCorruptTheMesh)
{
    const Member water = [](auto& b, auto c, auto r, auto&, auto& v) { b.appendWaterPlane(c, r, v); };
    std::mt19937 rng(1);
    struct Case {
        int64_t columns, rows;
        float material;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Counts below one leave no cell, and materials that are not finite or lie beyond about
    // 9.22e18 do not fit an int64_t. A grid of 70001² vertices, about 4.9 billion, is more than a
    // uint32_t index can reach, and the largest int64_t overflows as soon as one is added.
    for (const Case c : {Case{-1, 4, 0}, {4, -1, 0}, {0, 4, 0}, {4, 0, 0}, {4, 4, std::nanf("")}, {4, 4, inf},
                         {4, 4, -inf}, {4, 4, 1e19f}, {4, 4, -1e19f}, {70000, 70000, 0},
                         {std::numeric_limits<int64_t>::max(), 1, 0}, {1, std::numeric_limits<int64_t>::max(), 0}}) {
        PWSceneMeshBuilder b;
        expectMeshFailure([&] { water(b, c.columns, c.rows, rng, values(c.material)); });
    }
}

TEST(PWSceneMeshBuilder, MemberEdgeCases)
{
    // Hull: the first row sits on the bottom point, where the normal falls back to up.
    {
        PWSceneMeshBuilder b;
        b.appendHull(12, 5, 2.0f, 30.0f, values(3));
        for (int j = 0; j <= 12; ++j) {
            expectNear(b.vertices[j].position, {2.0f, -0.2f, 30.0f});
            EXPECT_EQ(b.vertices[j].normal, Float4(0, 1, 0, 0.5f));
        }
        // Elsewhere the bowl's normals point outward from its axis.
        for (size_t k = 13 * 2; k < b.vertices.size(); ++k) {
            const auto& v = b.vertices[k];
            // Takes just the horizontal part of the product, so a normal may tip up or down but
            // must lean away from the hull's axis.
            EXPECT_GT((v.position.x - 2.0f) * v.normal.x + (v.position.z - 30.0f) * v.normal.z, 0.0f) << k;
        }
    }
    // Disc: a full disc collapses its first row onto the centre; untilted it faces down.
    for (float tilt : {0.0f, 0.4f, -1.2f}) {
        PWSceneMeshBuilder b;
        b.appendDisc(16, 4, 3.0f, 0.0f, {1, 2, 3}, tilt, values(0));
        for (int j = 0; j <= 16; ++j) {
            expectNear(b.vertices[j].position, {1, 2, 3});
            // The first row has no extent, so its normal is the fallback, up, whatever the tilt
            // and although the flat disc's other normals point down.
            EXPECT_EQ(b.vertices[j].normal, Float4(0, 1, 0, 0.5f));
        }
        if (tilt == 0.0f)
            for (size_t k = 17; k < b.vertices.size(); ++k) {
                EXPECT_NEAR(b.vertices[k].normal.y, -1.0f, 1e-5f);
                EXPECT_NEAR(b.vertices[k].position.y, 2.0f, 1e-6f);
            }
    }
    // Roof kinds: the sign of kind survives the modulo.
    struct Roof {
        int64_t kind;
        float ridge;   // height above base at the middle column
        float eave;    // at the first column
    };
    // The remainder by 3 picks the shape: 0 gives the ridge of 1.7, 1 the ridge of 0.8, and
    // anything else the flat 0.16. Kinds −1 and −2 keep negative remainders and so end up flat.
    for (const Roof r : {Roof{2, 0.16f, 0.16f}, {5, 0.16f, 0.16f}, {-1, 0.16f, 0.16f}, {-2, 0.16f, 0.16f},
                         {3, 1.7f, 0.0f}, {0, 1.7f, 0.0f}, {4, 0.8f, 0.0f}, {-3, 1.7f, 0.0f}}) {
        PWSceneMeshBuilder b;
        b.appendRoof(6, 2, r.kind, 4.0f, 5.3f, 10.0f, 20.0f, values(0));
        EXPECT_NEAR(b.vertices[3].position.y - 10.0f, r.ridge, 1e-5f) << r.kind;
        EXPECT_NEAR(b.vertices[0].position.y - 10.0f, r.eave, 1e-5f) << r.kind;
        // The roof is asked for a width of 5.3 and comes out 6.0 wide, 0.35 over the wall on each
        // side.
        EXPECT_NEAR(b.vertices[6].position.x - b.vertices[0].position.x, 6.0f, 1e-5f);
        EXPECT_NEAR(b.vertices[20].position.z - b.vertices[0].position.z, 8.7f, 1e-5f);
    }
    // Leaf length by variant parity, along the yaw.
    for (const auto& [variant, length] : {std::pair{3, 0.85f}, {1, 0.85f}, {-1, 0.85f}, {0, 1.15f}, {2, 1.15f}}) {
        PWSceneMeshBuilder b;
        b.appendLeaf(8, 2, variant, {1, 2, 3}, 0.0f, values(0));
        // Vertex 8 ends the first row of eight columns and is the leaf's tip; at yaw 0 the leaf
        // runs along +x and its tip lies 0.28 higher.
        expectNear(b.vertices[8].position, {1 + length, 2 + 0.28f, 3}, 2e-5f);
    }
    // Passage floor width.
    for (const auto& [style, width] : {std::pair{2, 8.0f}, {19, 15.0f}, {0, 15.0f}, {-2, 15.0f}}) {
        // Style 2 alone among these is narrow; −2 must not be taken for it.
        PWSceneMeshBuilder b;
        b.appendPassageFloor(1, 1, style, 9.045f, values(0));
        EXPECT_FLOAT_EQ(b.vertices[1].position.x - b.vertices[0].position.x, width);
        EXPECT_FLOAT_EQ(b.vertices[3].position.z, 97.0f);
        EXPECT_EQ(b.vertices[2].position.y, 9.045f);
    }
    // Delta channels: width 7→13 for the trunk, 2.2→6.4 otherwise; lane 3 stays put.
    for (const auto& [channel, lane, w0, w1] :
         {std::tuple{3, 3.0f, 7.0f, 13.0f}, {0, 3.0f, 2.2f, 6.4f}, {6, 6.0f, 2.2f, 6.4f}, {3, 0.0f, 7.0f, 13.0f}}) {
        PWSceneMeshBuilder b;
        b.appendDeltaChannel(4, 1, channel, 22.0f, lane, values(0));
        const auto& v = b.vertices;
        // Columns run along the channel and rows across it, so vertices 0 and 5 face each other at
        // the near end, 4 and 9 at the far end.
        EXPECT_NEAR(v[5].position.x - v[0].position.x, w0, 1e-5f);
        EXPECT_NEAR(v[9].position.x - v[4].position.x, w1, 1e-4f);
        const float wander = 4.0f * std::sin(0.06f * 115.0f);
        // The midline at z = 115 is the shared wander plus 12 for each lane away from lane 3, so
        // lane 0 ends 36 to the side.
        EXPECT_NEAR((v[9].position.x + v[4].position.x) / 2, wander + 12.0f * (lane - 3.0f), 1e-4f);
        EXPECT_NEAR(v[4].position.z, 115.0f, 1e-5f);
        EXPECT_NEAR(v[0].normal.y, -1.0f, 1e-5f);   // channels face down
    }
}

TEST(PWSceneMeshBuilder, RoundedBoxFaces)
{
    // A sharp unit face: the plain square.
    EXPECT_EQ(boxFacePoint(0.25f, 0.75f, 0.0f, {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}),
              Float4(0.75f, 2.25f, 3.5f, 0.0f));
    // A negative radius counts as zero. The sizes belong to the world axes: the face lies at x = 2
    // / 2 = 1, u runs along −z and gives −0.25 · 6 · −1 = 1.5, and v along y gives 0.25 · 4 = 1.
    EXPECT_EQ(boxFacePoint(0.25f, 0.75f, -1.0f, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {2, 4, 6}),
              Float4(1.0f, 1.0f, 1.5f, 0.0f));

    // Radius 0.5 on a unit box is cut to 0.24: the inner grid lines of a 3 × 3
    // face lie 0.24 in from the edges, on the flat part of the face.
    PWSceneMeshBuilder b;
    b.appendBoxFace(3, 3, 0.5f, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, values(0));
    const auto at = [&](int i, int j) { return b.vertices[size_t(i * 4 + j)]; };
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
            // The flat part ends at 0.5 − 0.24 = 0.26, and the inner grid lines have to fall there
            // so that the bend starts on a vertex.
            expectNear(at(i, j).position, {j == 1 ? -0.26f : 0.26f, i == 1 ? -0.26f : 0.26f, 0.5f});
            EXPECT_NEAR(at(i, j).normal.z, -1.0f, 1e-3f);   // Dv × Du = y × x: this face's grid faces −z
        }
    // The outer lines are rounded away onto the neighbouring faces' planes.
    const float d = 0.24f / std::sqrt(3.0f), e = 0.24f / std::sqrt(2.0f);
    // A corner point lies one radius from the inner box's corner, shared equally by three axes:
    // 0.24 / √3 ≈ 0.139, so x ≈ −0.399. The next point along the edge shares it between two axes,
    // 0.24 / √2 ≈ 0.170.
    expectNear(at(0, 0).position, {-0.26f - d, -0.26f - d, 0.26f + d});
    expectNear(at(0, 1).position, {-0.26f, -0.26f - e, 0.26f + e});
    expectNear(at(3, 3).position, {0.26f + d, 0.26f + d, 0.26f + d});
    // Every point lies on the rounded box: r from the inner box.
    for (const auto& v : b.vertices) {
        // How far the point lies outside the inner box along x, zero within it; the three together
        // give the distance to that box.
        const float dx = std::max(std::fabs(v.position.x) - 0.26f, 0.0f);
        const float dy = std::max(std::fabs(v.position.y) - 0.26f, 0.0f);
        const float dz = std::max(std::fabs(v.position.z) - 0.26f, 0.0f);
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.24f, 1e-5f);
    }
}

TEST(PWSceneMeshBuilder, GroundAndWater)
{
    struct Case {
        int64_t style;
        bool water;
        int high;
        Float3 colour;
        size_t vertices;
    };
    const Float3 dark{0.035f, 0.045f, 0.055f}, green{0.035f, 0.065f, 0.055f}, other{0.10f, 0.13f, 0.17f};
    // The counts are written as ground plus water, in vertices: 48 × 64 and 56 × 64 cells at
    // standard detail, 88 × 112 and 100 × 112 at high. Styles such as −4 and 99 fall back to the
    // common colour.
    const Case cases[] = {
        {0, true, 0, dark, 49 * 65 + 57 * 65},      {0, false, 0, dark, 49 * 65},
        {15, true, 1, dark, 89 * 113 + 101 * 113},  {16, false, 1, green, 89 * 113},
        {18, false, 0, {0.28f, 0.19f, 0.10f}, 49 * 65}, {20, true, 0, {0.045f, 0.08f, 0.055f}, 49 * 65 + 57 * 65},
        {23, false, 0, other, 49 * 65},             {1, false, 0, other, 49 * 65},
        {-4, false, 0, other, 49 * 65},             {99, true, 0, other, 49 * 65 + 57 * 65},
    };
    for (const Case& c : cases) {
        PWSceneMeshBuilder b(c.style, c.high);
        b.appendGroundAndWater(c.style, c.water);
        SCOPED_TRACE(c.style);
        ASSERT_EQ(b.vertices.size(), c.vertices);
        // The ground has to be added before the water: the checks read it from the front of the
        // mesh and the water from the back.
        const PWMeshVertex& ground = b.vertices.front();
        EXPECT_EQ(ground.color, Float4(c.colour.x, c.colour.y, c.colour.z, 0.78f));
        EXPECT_EQ(ground.position.w, 0.0f);
        // The corner's height must be the profile's own value, since water changes the ground's
        // shape as well as adding a sheet.
        expectNear(ground.position, {-50, spatial::proceduralGroundProfile(c.style, c.water, -50, -40), -40});
        // These count vertices, not cells, so columns * rows − 1 is the ground's far corner.
        const size_t columns = c.high ? 89 : 49, rows = c.high ? 113 : 65;
        expectNear(b.vertices[columns * rows - 1].position,
                   {50, spatial::proceduralGroundProfile(c.style, c.water, 50, 120), 120}, 1e-4f);
        EXPECT_EQ(b.translucentParts.size(), c.water ? 1u : 0u);
        if (c.water) {
            EXPECT_EQ(b.vertices.back().color, Float4(0.025f, 0.095f, 0.13f, 0.08f));
            EXPECT_EQ(b.translucentParts[0].material, 2);
        }
        // The ground faces up everywhere.
        for (size_t k = 0; k < columns * rows; ++k) ASSERT_GT(b.vertices[k].normal.y, 0.0f);
        expectWellFormed(b);
    }
}

} // namespace
