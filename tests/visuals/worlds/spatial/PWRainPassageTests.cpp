// The rain passage of styles 2 and 19: its houses, windows, the per-style
// canal or raised channel, and what detail changes.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include "visuals/worlds/spatial/SceneMeshChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace velorama;
using velorama::testing::expectWellFormed;
using velorama::testing::sameBytes;

namespace {

// Builds the whole passage anew for a style and detail level, and the tests then pick its parts
// out of the mesh by material, by colour or by position. Many checks count on the order of
// building: houses, panes and hulls lie in consecutive blocks of a fixed number of vertices, so
// block n belongs to object n. House heights and window states are worked out again from
// proceduralHash with the same arguments as the builder, so a change to those arguments has to be
// made on both sides.
PWSceneMeshBuilder passage(int64_t style, int high)
{
    PWSceneMeshBuilder b(style, high);
    b.appendRainPassage(style);
    return b;
}

// Starts inside out, so the first point added sets both corners. A box without points would report
// its centre at 0, so a caller has to know that points were added.
struct Box {
    Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    void add(const Float4& p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    Float3 center() const { return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}; }
};

// Keeps the vertices in mesh order, which lets the callers index objects by block. The comparison
// is exact, so the material must be the very value the builder was given.
std::vector<PWMeshVertex> withMaterial(const PWSceneMeshBuilder& b, float material)
{
    std::vector<PWMeshVertex> out;
    std::copy_if(b.vertices.begin(), b.vertices.end(), std::back_inserter(out),
                 [&](const PWMeshVertex& v) { return v.position.w == material; });
    return out;
}

TEST(PWRainPassage, WellFormedDeterministicAndWithoutCentres)
{
    for (int64_t style : {2, 19})
        for (int high : {0, 1}) {
            SCOPED_TRACE(std::to_string(style) + " " + std::to_string(high));
            const PWSceneMeshBuilder b = passage(style, high);
            expectWellFormed(b);
            EXPECT_TRUE(b.botanicalCenters.empty());
            // One translucent part: the raised channel (2) or the canal (19).
            ASSERT_EQ(b.translucentParts.size(), 1u);
            EXPECT_EQ(b.translucentParts[0].material, 2);
            EXPECT_NEAR(b.translucentParts[0].center.y, style == 2 ? 9.1f : -0.28f, 1e-5f);
            // Builds the passage a second time, so anything that varies from one build to the next
            // shows up as a difference in bytes.
            EXPECT_TRUE(sameBytes(b, passage(style, high)));
        }
}

TEST(PWRainPassage, HousesFaceEachOtherAcrossThePassage)
{
    // Style 2's walls are the only material 18 there: one sharp box (24 vertices) per house.
    const auto walls = withMaterial(passage(2, 0), 18.0f);
    // Each box has six faces of four corners with vertices of their own, 24 in all, and there are
    // nine houses on each side.
    ASSERT_EQ(walls.size(), 18u * 24);
    for (int c = 0; c < 18; ++c) {
        Box box;
        for (int k = 0; k < 24; ++k) box.add(walls[size_t(24 * c + k)].position);
        const float side = c % 2 == 0 ? -1.0f : 1.0f;
        SCOPED_TRACE(c);
        // The integer division pairs the houses: 4 and 5 both get c / 2 = 2 and stand opposite
        // each other at z = 16.
        EXPECT_NEAR(box.center().z, 10.0f * float(c / 2) - 4.0f, 1e-4f);
        // The inner face is the low x side of a right-hand house and the high x side of a
        // left-hand one; the sign folds both onto 7.5.
        EXPECT_NEAR(side > 0 ? box.lo.x : -box.hi.x, 7.5f, 1e-4f);   // inner face on x = ±7.5
        EXPECT_NEAR(box.hi.z - box.lo.z, 8.0f, 1e-4f);
        EXPECT_NEAR(box.lo.y, 0.0f, 1e-5f);
        const float height = 5.0f + 9.0f * spatial::proceduralHash(float(c + 12));
        EXPECT_NEAR(box.hi.y, height, 1e-4f);
    }
}

TEST(PWRainPassage, WindowsLightAndCurtainsByHash)
{
    for (int64_t style : {2, 19}) {
        const PWSceneMeshBuilder b = passage(style, 0);
        const auto panes = withMaterial(b, 16.0f);
        const auto curtains = withMaterial(b, 20.0f);
        size_t pane = 0, lit = 0, curtainBoxes = 0;
        for (int64_t c = 0; c < 18; ++c) {
            // The cast drops the part of a storey left under the roof: a house 9.5 high has 9.5 /
            // 2.2 = 4.3, so 4 floors.
            const auto floors = int64_t((5.0f + 9.0f * spatial::proceduralHash(float(c + 12))) / 2.2f);
            for (int64_t f = 0; f < floors; ++f)
                for (int64_t j = 0; j < 3; ++j, ++pane) {
                    // Two separate hashes decide a window: h whether it is lit, e how bright it is
                    // in style 19 and whether a curtain hangs there.
                    const float h = spatial::proceduralHash(float(97 * c + 13 * f + j));
                    const float e = spatial::proceduralHash(float(127 * c + 19 * f + 7 * j));
                    // The panes must come in the order of house, floor and window; at() throws if
                    // the mesh has fewer panes than the loops expect.
                    const PWMeshVertex& v = panes.at(pane * 24);
                    const bool glowing = v.normal.w > 0.0f;
                    ASSERT_EQ(glowing, h > 0.38f) << c << " " << f << " " << j;
                    lit += glowing;
                    curtainBoxes += glowing && style == 19 && e > 0.55f;
                    if (glowing) {
                        // Style 2 lights its windows evenly, while style 19 varies them: e = 0.5
                        // gives 0.22 + 0.16 = 0.38.
                        EXPECT_FLOAT_EQ(v.normal.w, style == 2 ? 0.65f : 0.22f + 0.32f * e);
                    }
                }
        }
        EXPECT_EQ(panes.size(), pane * 24);
        // Together with the next check this catches a hash that has collapsed to one value, for
        // which the comparison pane by pane would still pass.
        EXPECT_GT(lit, pane / 4);
        EXPECT_LT(lit, pane);
        // Material 20 is shared with the doors, so the curtains are told apart by their color.w of
        // 0.9.
        const auto isCurtain = [](const PWMeshVertex& v) { return v.color.w == 0.9f; };
        EXPECT_EQ(size_t(std::count_if(curtains.begin(), curtains.end(), isCurtain)), curtainBoxes * 24);
        if (style == 19) { EXPECT_GT(curtainBoxes, 0u); }
    }
}

TEST(PWRainPassage, EachStyleKeepsItsOwnWaterworks)
{
    const PWSceneMeshBuilder rain = passage(2, 0), nocturne = passage(19, 0);
    // Style 2: no boats, stages, posts, frames, curtains, balconies or arcades.
    for (float material : {23.0f, 26.0f, 27.0f}) EXPECT_TRUE(withMaterial(rain, material).empty()) << material;
    for (const auto& v : withMaterial(rain, 20.0f)) ASSERT_GE(v.position.y, -0.01f);   // doors only
    for (const auto& v : rain.vertices)   // no balcony slabs or balusters on the facades
        ASSERT_FALSE(v.position.y > 3.5f && v.position.y < 5.0f
                     && std::fabs(v.position.x) > 6.1f && std::fabs(v.position.x) < 7.15f && v.position.z < 78.0f);
    // Style 19: nothing overhead in the passage but the bridge arches at its far end.
    for (const auto& v : nocturne.vertices)
        ASSERT_FALSE(v.position.y > 8.0f && std::fabs(v.position.x) < 4.5f && v.position.z < 78.0f);
    EXPECT_FALSE(withMaterial(nocturne, 23.0f).empty());
    EXPECT_FALSE(withMaterial(nocturne, 26.0f).empty());

    // The first boat lies mid-canal at (0.6, 25), its landing stage across at x −6.2.
    const auto hulls = withMaterial(nocturne, 23.0f);
    // Seven boats on grids of 24 by 10 cells, so 25 · 11 = 275 vertices each; the first 25 of a
    // hull all lie on its bottom point.
    ASSERT_EQ(hulls.size(), 7u * 25 * 11);
    for (int j = 0; j <= 24; ++j) {
        EXPECT_NEAR(hulls[size_t(j)].position.x, 0.6f, 1e-6f);
        EXPECT_NEAR(hulls[size_t(j)].position.z, 25.0f, 1e-6f);
    }
    for (int i = 1; i < 7; ++i) {
        const Float4& bottom = hulls[size_t(i * 275)].position;
        // The boats after the first alternate, odd ones right of the middle and even ones left, 11
        // apart in z: boat 1 lies at 18, boat 2 at 29.
        EXPECT_EQ(bottom.x > 0, i % 2 == 1) << i;
        EXPECT_NEAR(bottom.z, 11.0f * float(i) + 7.0f, 1e-4f);
    }
    Box stage;
    size_t seen = 0;
    for (const auto& v : nocturne.vertices)
        if (v.color == Float4(0.09f, 0.065f, 0.045f, 0.75f) && seen++ < 24) stage.add(v.position);
    // The loop counts every vertex of the stages' colour but boxes just the first 24, so seen also
    // proves one stage for each of the seven boats.
    EXPECT_EQ(seen, 7u * 24);
    EXPECT_NEAR(stage.center().x, -6.2f, 1e-5f);
    EXPECT_NEAR(stage.center().z, 25.0f, 1e-5f);
}

TEST(PWRainPassage, DetailChangesOnlyGroundTubesAndSmallRocks)
{
    for (int64_t style : {2, 19}) {
        const PWSceneMeshBuilder low = passage(style, 0), high = passage(style, 1);
        EXPECT_GT(high.vertices.size(), low.vertices.size());
        // Hulls, boxes, roofs, floor and water sheets keep their grids.
        for (float material : {2.0f, 5.0f, 16.0f, 18.0f, 19.0f, 22.0f, 23.0f, 26.0f, 27.0f}) {
            const auto a = withMaterial(low, material), b = withMaterial(high, material);
            // The sizes have to agree before std::equal runs, since it reads as many vertices from
            // b as a holds.
            ASSERT_EQ(a.size(), b.size()) << style << " " << material;
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << style << " " << material;
        }
        EXPECT_EQ(low.solidIndices.size() % 3, 0u);
    }
}

} // namespace
