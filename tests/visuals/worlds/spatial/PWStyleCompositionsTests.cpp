// The compositions of the twenty-five worlds: what each style holds at both
// details, which styles share what, and the placements that are easy to get
// wrong, read back from the built geometry.

#include "visuals/worlds/spatial/PWSceneMesh.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralGroundProfile.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include "platform/gpu/RecordingDevice.h"
#include "visuals/worlds/spatial/SceneMeshChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

using namespace velorama;
using velorama::testing::expectWellFormed;
using velorama::testing::sameBytes;

namespace {

// The style goes in twice, once to the constructor and once to buildStyle. Nothing is shared
// between calls, so two results can be compared byte for byte. A test that needs the two numbers
// to differ has to construct the builder itself.
PWSceneMeshBuilder composed(int64_t style, int high)
{
    PWSceneMeshBuilder b(style, high);
    b.buildStyle(style);
    return b;
}

// Every grid starts at u = v = 0 and has that vertex only once, so the vertex
// array splits into its primitives there.
struct Primitive {
    // The vertices are those from first up to, but not including, first + count.
    size_t first = 0, count = 0;
    float material = 0;
};

// Walks the vertices once. A vertex with u = v = 0 opens a new entry, and every vertex, that one
// included, is counted into the latest entry. Starts at 0 and 88 in an array of 176 give {0, 88}
// and {88, 88}. The very first vertex must be such a start, because out.back() needs an entry to
// exist.
std::vector<Primitive> primitivesOf(const PWSceneMeshBuilder& b)
{
    std::vector<Primitive> out;
    for (size_t k = 0; k < b.vertices.size(); ++k) {
        const PWMeshVertex& v = b.vertices[k];
        // The count begins at 0 because the next line counts the starting vertex too. The material
        // is read from this one vertex and stands for the whole primitive.
        if (v.detail.x == 0.0f && v.detail.y == 0.0f) out.push_back({k, 0, v.position.w});
        ++out.back().count;
    }
    return out;
}

// Keeps the build order, so entry k of the result is the k-th primitive built with that material.
// The tests below rely on this when they compare k with the number stored in detail.w. Comparing
// floats exactly works because the materials asked for are small whole numbers.
std::vector<Primitive> withMaterial(const std::vector<Primitive>& all, float material)
{
    std::vector<Primitive> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const Primitive& p) { return p.material == material; });
    return out;
}

struct Box {
    // Starts inside out, so the first vertex replaces both corners. A primitive without vertices
    // would leave it that way, with lo above hi.
    Float3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    Float3 center() const { return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}; }
    // Measures along x only. For a sphere this is the radius, provided its mesh has vertices at
    // both x extremes.
    float halfWidth() const { return (hi.x - lo.x) / 2; }
};

// Uses x, y and z only; position.w holds the material and must stay out of the bounds.
Box boxOf(const PWSceneMeshBuilder& b, const Primitive& p)
{
    Box box;
    for (size_t k = p.first; k < p.first + p.count; ++k) {
        const Float4& q = b.vertices[k].position;
        box.lo = {std::min(box.lo.x, q.x), std::min(box.lo.y, q.y), std::min(box.lo.z, q.z)};
        box.hi = {std::max(box.hi.x, q.x), std::max(box.hi.y, q.y), std::max(box.hi.z, q.z)};
    }
    return box;
}

// A tube's cross-section `row` (its columns without the seam) is centred on
// its path point.
Float3 ringCentre(const PWSceneMeshBuilder& b, const Primitive& tube, size_t columns, size_t row)
{
    // The sum relies on a default Float3 being zero.
    Float3 sum;
    for (size_t j = 0; j < columns; ++j) {
        // A row stores columns + 1 vertices, the last being the seam, so rows are that far apart
        // while only `columns` of them are summed. With 7 columns, row 2 starts 16 vertices into
        // the tube. Including the seam would count one place twice and pull the mean towards it.
        const Float4& q = b.vertices[tube.first + row * (columns + 1) + j].position;
        sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z};
    }
    const auto n = float(columns);
    return {sum.x / n, sum.y / n, sum.z / n};
}

// A floor under the whole scene: 100 wide, 160 deep, facing up everywhere.
bool isGround(const PWSceneMeshBuilder& b, const Primitive& p)
{
    const Box box = boxOf(b, p);
    // The limits sit one unit below the nominal 100 and 160, so rounding at the edges cannot
    // reject a real floor.
    if (box.hi.x - box.lo.x < 99.0f || box.hi.z - box.lo.z < 159.0f) return false;
    // One vertex facing sideways or down is enough to reject the primitive, which rules out large
    // upright planes and closed bodies with an underside.
    for (size_t k = p.first; k < p.first + p.count; ++k)
        if (b.vertices[k].normal.y <= 0.0f) return false;
    return true;
}

// One row of the table below. The two-element arrays are indexed by `high`, 0 for standard and 1
// for high detail.
struct StyleCase {
    int64_t style;
    int64_t parts[2];        // translucent parts at standard, high detail
    int64_t centres[2];      // botanical centres
    int64_t primitives[2];   // every primitive; 0 leaves the rain passage to its own tests
    int64_t groundStyle;     // whose ground and water it starts with; −1 for none
    // Handed to appendGroundAndWater together with groundStyle, so it has no effect in rows where
    // groundStyle is −1.
    bool water;
    std::set<float> materials;   // empty leaves the rain passage to its own tests
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Rows fill StyleCase by position, so a new field belongs at the end of the struct or needs
// every row changed. Style 7, for example, expects 115 translucent parts at standard detail and
// 157 at high.
const std::vector<StyleCase>& styleCases()
{
    static const std::vector<StyleCase> cases{
        {0, {1, 1}, {0, 0}, {36, 36}, 0, true, {0, 2}},
        {1, {8, 8}, {0, 0}, {25, 25}, 1, true, {0, 2, 4}},
        {2, {1, 1}, {0, 0}, {0, 0}, 2, false, {}},
        {3, {0, 0}, {0, 0}, {16, 16}, -1, false, {0}},
        {4, {18, 18}, {18, 18}, {19, 19}, -1, false, {4, 7}},
        {5, {23, 23}, {0, 0}, {30, 30}, 5, true, {0, 2, 4}},
        {6, {10, 10}, {0, 0}, {16, 16}, 7, true, {0, 2, 8}},
        {7, {115, 157}, {18, 24}, {231, 303}, 7, true, {0, 2, 3, 8, 9, 15, 24}},
        {8, {0, 0}, {0, 0}, {313, 313}, 8, false, {0, 3}},
        {9, {0, 0}, {0, 0}, {36, 36}, 9, false, {0, 7}},
        {10, {2, 2}, {0, 0}, {18, 18}, -1, false, {0, 4, 13}},
        {11, {0, 0}, {0, 0}, {5, 5}, 11, false, {0, 4}},
        {12, {1, 1}, {0, 0}, {67, 67}, 12, true, {0, 1, 2, 17}},
        {13, {0, 0}, {0, 0}, {27, 27}, 13, false, {0}},
        {14, {0, 0}, {0, 0}, {9, 9}, 14, false, {0}},
        {15, {46, 46}, {9, 9}, {97, 97}, 7, true, {0, 2, 4, 9}},
        {16, {1, 1}, {0, 0}, {314, 314}, 16, false, {0, 2, 3}},
        {17, {2, 2}, {0, 0}, {28, 28}, -1, false, {4, 10, 13, 25}},
        {18, {5, 5}, {0, 0}, {24, 24}, 18, true, {0, 2, 4}},
        {19, {1, 1}, {0, 0}, {0, 0}, 19, false, {}},
        {20, {8, 8}, {0, 0}, {169, 169}, 20, false, {0, 2, 3}},
        {21, {127, 169}, {18, 24}, {221, 293}, 21, true, {0, 2, 3, 8, 9, 24}},
        {22, {6, 6}, {0, 0}, {14, 14}, 22, true, {0, 2, 4}},
        {23, {0, 0}, {0, 0}, {61, 61}, 23, false, {0, 1, 9}},
        {24, {0, 0}, {0, 0}, {19, 19}, -1, false, {0, 7}},
    };
    return cases;
}

TEST(PWStyleCompositions, EveryStyleAtBothDetails)
{
    for (const StyleCase& c : styleCases()) {
        for (int high = 0; high <= 1; ++high) {
            SCOPED_TRACE("style " + std::to_string(c.style) + " detail " + std::to_string(high));
            const PWSceneMeshBuilder b = composed(c.style, high);
            expectWellFormed(b);
            // A second build from scratch must give the same bytes, which catches anything that
            // depends on earlier builds or on uninitialised memory.
            EXPECT_TRUE(sameBytes(b, composed(c.style, high)));
            EXPECT_EQ(int64_t(b.translucentParts.size()), c.parts[high]);
            EXPECT_EQ(int64_t(b.botanicalCenters.size()), c.centres[high]);

            const auto primitives = primitivesOf(b);
            if (c.primitives[high] > 0) { EXPECT_EQ(int64_t(primitives.size()), c.primitives[high]); }
            if (!c.materials.empty()) {
                // A set ignores order and repeats, so the comparison fails both for a material
                // that is missing and for one that should not be there.
                std::set<float> materials;
                for (const Primitive& p : primitives) materials.insert(p.material);
                EXPECT_EQ(materials, c.materials);
            }

            // The ground, when there is one, is laid first and is exactly the
            // named style's ground (and water).
            EXPECT_EQ(std::count_if(primitives.begin(), primitives.end(),
                                    [&](const Primitive& p) { return isGround(b, p); }),
                      c.groundStyle >= 0 ? 1 : 0);
            if (c.groundStyle >= 0) {
                // The constructor gets the style under test while the ground comes from
                // groundStyle. Style 6, for instance, is built as 6 but starts with the ground of
                // style 7.
                PWSceneMeshBuilder ground(c.style, high);
                ground.appendGroundAndWater(c.groundStyle, c.water);
                // Has to stop the test on failure, since std::equal below reads this many vertices
                // from b without checking its end.
                ASSERT_GE(b.vertices.size(), ground.vertices.size());
                EXPECT_TRUE(std::equal(ground.vertices.begin(), ground.vertices.end(), b.vertices.begin()));
                // Together with the count above, this shows that the single ground is the first
                // primitive.
                EXPECT_TRUE(isGround(b, primitives.front()));
            }
        }
    }
}

// Builds each mesh next to a fresh builder of the same style and detail and compares the buffers
// with it. The order inside the buffers is what matters: the builder's own records and indices
// come first, and the coarse forms follow.
TEST(PWStyleCompositions, MeshesOfEveryStyle)
{
    // The test reads the buffers back through contents(), so no frame is drawn or submitted.
    gpu::RecordingDevice device;
    for (int64_t style = 0; style <= 24; ++style) {
        for (int high = 0; high <= 1; ++high) {
            SCOPED_TRACE("style " + std::to_string(style) + " detail " + std::to_string(high));
            const PWSceneMesh mesh(device, style, high);
            const PWSceneMeshBuilder b = composed(style, high);
            // The builder's records, then the copies the coarse forms draw, far fewer.
            const size_t bytes = b.vertices.size() * sizeof(PWMeshVertex);
            // Stops the test if the buffer is too short, because the memcmp below reads `bytes`
            // bytes from it.
            ASSERT_GE(mesh.vertices()->length(), bytes);
            // The copies may add at most half of the builder's own size: 1000 records allow a
            // buffer of up to 1500.
            EXPECT_LE(mesh.vertices()->length(), bytes + bytes / 2);
            EXPECT_EQ(std::memcmp(mesh.vertices()->contents(), b.vertices.data(), bytes), 0);
            // The solid range, the translucent one, then the translucent parts' coarse forms.
            const auto indexCount = int64_t(mesh.indices()->length() / 4);
            // The number of indices before the coarse forms. With 300 solid and 120 translucent
            // indices the translucent range starts at 300 and `built` is 420, so index 420 would
            // be the first of a coarse form.
            const int64_t built = mesh.translucent().start + mesh.translucent().count;
            EXPECT_EQ(mesh.translucent().start, mesh.solid().count);
            EXPECT_LE(built, indexCount);
            if (!mesh.translucentParts().empty()) {
                EXPECT_EQ(mesh.translucentParts().front().start, mesh.solid().count);
            }
            // Parts may not reach back into the solid range. Their upper limit here is the whole
            // index buffer, not `built`.
            for (const PWMeshRange& part : mesh.translucentParts()) {
                EXPECT_GE(part.start, mesh.solid().count);
                EXPECT_LE(part.start + part.count, indexCount);
            }
            const auto* indices = static_cast<const uint32_t*>(mesh.indices()->contents());
            // Full-detail triangles may refer only to the builder's own records, never to the
            // copies behind them.
            EXPECT_TRUE(std::all_of(indices, indices + built, [&](uint32_t i) { return i < b.vertices.size(); }));
            // Counts the copies as well, which gives the upper limit for the coarse indices
            // checked next.
            const size_t records = mesh.vertices()->length() / sizeof(PWMeshVertex);
            EXPECT_TRUE(std::all_of(indices + built, indices + indexCount, [&](uint32_t i) {
                return i >= b.vertices.size() && i < records;
            }));
            EXPECT_EQ(mesh.botanicalCenters(), b.botanicalCenters);
        }
    }
}

// Compares whole builds, so any difference in geometry, not just in counts, shows up.
TEST(PWStyleCompositions, UnknownStylesBuildStyle24AndRainStylesThePassage)
{
    for (int high = 0; high <= 1; ++high) {
        // Style 24 is the fallback, so its build at the same detail is what each unknown number
        // must reproduce.
        const PWSceneMeshBuilder choir = composed(24, high);
        // Covers the first number past the last style, negative numbers and both ends of the
        // 64-bit range. 1 << 40 matters because its low 32 bits are all zero: if the number were
        // cut to 32 bits anywhere, it would select style 0 instead of the fallback.
        for (const int64_t style : {int64_t(25), int64_t(100), int64_t(-1), int64_t(-11), int64_t(1) << 40,
                                    std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
            SCOPED_TRACE(style);
            EXPECT_TRUE(sameBytes(composed(style, high), choir));
        }
        // The table of cases leaves the primitive counts and materials of these two styles open,
        // so this comparison is what ties them to the passage.
        for (const int64_t style : {int64_t(2), int64_t(19)}) {
            PWSceneMeshBuilder passage(style, high);
            passage.appendRainPassage(style);
            EXPECT_TRUE(sameBytes(composed(style, high), passage));
        }
    }
    // Material 4 is solid in the silk current only, whatever number built it.
    PWSceneMeshBuilder other(-11, 0);
    // The constructor got −11 and only buildStyle gets 11. Built with 11 in both places, the same
    // composition has no translucent parts, so the four found here show that the exception follows
    // the constructor's number.
    other.buildStyle(11);
    EXPECT_EQ(other.translucentParts.size(), 4u);
}

TEST(PWStyleCompositions, SolarFilamentLoopsStandOnTheSphere)
{
    for (int high = 0; high <= 1; ++high) {
        const PWSceneMeshBuilder b = composed(4, high);
        // Must match the tube resolution the builder uses at each detail, as ringCentre derives
        // its row stride from it.
        const size_t columns = high ? 10 : 7;
        const auto loops = withMaterial(primitivesOf(b), 4.0f);
        ASSERT_EQ(loops.size(), 18u);
        ASSERT_EQ(b.botanicalCenters.size(), 18u);
        for (size_t k = 0; k < 18; ++k) {
            const Float4 centre = b.botanicalCenters[k];
            // The hash lies in [0, 1), so the radius runs from 5 to 22. The offset of 18 gives the
            // radii seeds that do not overlap the loop numbers 0 … 17.
            const float radius = 5.0f + 17.0f * spatial::proceduralHash(float(k + 18));
            // Compared exactly, since the same float operations are expected on both sides. The
            // centres step back in depth from 48 for k = 0 to 70.1 for k = 17.
            EXPECT_EQ(centre, Float4(12.0f * spatial::sin(float(k)), 0.0f, 48.0f + 1.3f * float(k), radius));
            EXPECT_EQ(b.vertices[loops[k].first].detail.w, float(k));
            // One ring for each j from 0 to 80, which makes 8 × 81 = 648 vertices at standard
            // detail. A wrong count must stop the test, or ringCentre would read another
            // primitive's vertices.
            ASSERT_EQ(loops[k].count, (columns + 1) * 81);
            for (int64_t j = 0; j <= 80; ++j) {
                const Float3 p = ringCentre(b, loops[k], columns, size_t(j));
                // The centre's w is passed as the radius, and its y is not used.
                const Float4 q = spatial::solarLoopPoint(centre.x, centre.z, centre.w, j);
                EXPECT_NEAR(p.x, q.x, 1e-3f);
                EXPECT_NEAR(p.y, q.y, 1e-3f);
                EXPECT_NEAR(p.z, q.z, 1e-3f);
            }
        }
    }

    // The loop's course, for loops of every reach: out and back over its
    // centre, standing on the sphere inside its outline and on the centre's
    // height outside it.
    std::mt19937 rng(4);
    // A fixed seed keeps the 300 loops repeatable for a given standard library. The sizes span the
    // same 5 to 22 as the built loops, while the positions reach wider, so that loops fall both on
    // and off the sphere.
    std::uniform_real_distribution<float> across(-30.0f, 30.0f), depth(30.0f, 110.0f), size(5.0f, 22.0f);
    // Counters that prove both branches below were really exercised.
    int outside = 0, inside = 0;
    for (int n = 0; n < 300; ++n) {
        const float x0 = across(rng), z0 = depth(rng), radius = size(rng);
        for (int64_t j = 0; j <= 80; ++j) {
            const Float4 p = spatial::solarLoopPoint(x0, z0, radius, j);
            // Sweeps half a turn: j = 0 is at x0 + radius, j = 40 above the centre and j = 80 at
            // x0 − radius.
            const double a = double(j) / 80.0 * M_PI;
            // The height above whatever the loop stands on, zero at both feet and greatest in the
            // middle. A radius of 10 gives 0.9 × 10 + 5 = 14 there.
            const double arch = (0.9 * radius + 5.0) * std::sin(a);
            ASSERT_NEAR(p.x, x0 + radius * std::cos(a), 1e-4);
            // The sway in depth follows twice the angle, so it is zero at both feet and at the
            // top, and reaches 2 to either side between them.
            ASSERT_NEAR(p.z, z0 + 2.0 * std::sin(2.0 * a), 1e-4);
            // The squared distance, seen from above, to the sphere's axis at x = 0, z = 70.
            const double reach = double(p.x) * p.x + (double(p.z) - 70.0) * (double(p.z) - 70.0);
            // The sphere's radius is 34, and 34 × 34 = 1156. Points between 1100 and 1157 are left
            // unchecked: close to the outline the square root is so steep that a tiny rounding
            // error in reach becomes a visible error in height.
            if (reach > 1157.0) {
                ++outside;
                ASSERT_NEAR(p.y, arch - 32.0, 1e-4) << x0 << " " << z0 << " " << radius << " " << j;
            } else if (reach < 1100.0) {
                ++inside;
                // The sphere's centre lies at y = −32, so over its axis the surface is at 34 − 32
                // = 2 and the arch adds to that. The tolerance is wider than outside because of
                // the square root.
                ASSERT_NEAR(p.y, arch + std::sqrt(1156.0 - reach) - 32.0, 2e-3) << x0 << " " << z0 << " " << radius;
            }
            ASSERT_EQ(p.w, 0.0f);
        }
    }
    // Out of 300 × 81 = 24300 points, more than 1000 must fall on each side, otherwise a change to
    // the ranges could quietly leave one rule untested.
    EXPECT_GT(outside, 1000);
    EXPECT_GT(inside, 1000);
}

TEST(PWStyleCompositions, StylesThatShareGroundAndRocks)
{
    // Styles 6 and 15 lay style 7's ground, water and scattered rocks: their
    // five rocks are the first five of style 7's ten.
    for (int high = 0; high <= 1; ++high) {
        // Each of the three builders holds one ingredient alone, so its vertices can be searched
        // for inside the full compositions.
        PWSceneMeshBuilder five(7, high), ten(7, high), ground(7, high);
        five.appendScatteredRocks(7, 5, false);
        ten.appendScatteredRocks(7, 10, false);
        ground.appendGroundAndWater(7, true);
        const PWSceneMeshBuilder bloom = composed(6, high), petals = composed(7, high), electric = composed(15, high);
        // Shows that a rock does not depend on how many are asked for; the comparisons below use
        // `five` on that basis.
        ASSERT_TRUE(std::equal(five.vertices.begin(), five.vertices.end(), ten.vertices.begin()));
        // Styles 6 and 7 end with their rocks, so these are compared from the back. The cast to
        // long keeps the iterator arithmetic signed.
        EXPECT_TRUE(std::equal(five.vertices.begin(), five.vertices.end(), bloom.vertices.end() - long(five.vertices.size())));
        EXPECT_TRUE(std::equal(ten.vertices.begin(), ten.vertices.end(), petals.vertices.end() - long(ten.vertices.size())));
        // Style 15 lays its rocks straight after the ground and water instead, so the comparison
        // starts at that offset.
        EXPECT_TRUE(std::equal(five.vertices.begin(), five.vertices.end(),
                               electric.vertices.begin() + long(ground.vertices.size())));
    }

    // Styles 8 and 16 grow the same seventy stems of three blades each; only
    // the normal parameters differ (stems 0.4 | 0.06, blades 0.25 | 0.025).
    for (int high = 0; high <= 1; ++high) {
        const PWSceneMeshBuilder wake = composed(8, high), tidal = composed(16, high);
        const auto stems = withMaterial(primitivesOf(wake), 3.0f), glass = withMaterial(primitivesOf(tidal), 3.0f);
        // Seventy stems, each with three blades, make 70 × 4 = 280 primitives of material 3.
        ASSERT_EQ(stems.size(), 280u);
        ASSERT_EQ(glass.size(), 280u);
        for (size_t p = 0; p < stems.size(); ++p) {
            // Each plant is built as its stem followed by its three blades, so p = 0, 4, 8 … are
            // stems and the rest are blades.
            const bool blade = p % 4 != 0;
            ASSERT_EQ(stems[p].count, glass[p].count);
            // A stem and its blades share one number: p = 4 … 7 all carry 1.
            EXPECT_EQ(wake.vertices[stems[p].first].detail.w, float(p / 4));
            for (size_t k = 0; k < stems[p].count; ++k) {
                const PWMeshVertex& a = wake.vertices[stems[p].first + k];
                const PWMeshVertex& g = tidal.vertices[glass[p].first + k];
                // Compares all four components, so the material in w has to agree as well.
                ASSERT_EQ(a.position, g.position);
                ASSERT_EQ(a.normal.w, blade ? 0.25f : 0.4f);
                ASSERT_EQ(g.normal.w, blade ? 0.025f : 0.06f);
            }
        }
        EXPECT_EQ(tidal.translucentParts.size(), 1u);
        EXPECT_EQ(tidal.translucentParts[0].material, 2);
    }
}

TEST(PWStyleCompositions, LoomThreadsAndSilkCanopies)
{
    for (int high = 0; high <= 1; ++high) {
        // Twenty-two threads numbered 0 … 21 in detail.w, first along, then across.
        const PWSceneMeshBuilder loom = composed(5, high);
        // Relies on withMaterial keeping the build order, so that i is also the thread's number.
        const auto threads = withMaterial(primitivesOf(loom), 4.0f);
        ASSERT_EQ(threads.size(), 22u);
        for (size_t i = 0; i < threads.size(); ++i) {
            EXPECT_EQ(loom.vertices[threads[i].first].detail.w, float(i));
            const Box box = boxOf(loom, threads[i]);
            // Threads 0 … 10 are long in depth and 11 … 21 are long in x. The limits are lower
            // bounds, not exact lengths.
            if (i < 11) EXPECT_GT(box.hi.z - box.lo.z, 50.0f);
            else EXPECT_GT(box.hi.x - box.lo.x, 19.0f);
        }
        // The silk current's four canopies are solid.
        const PWSceneMeshBuilder silk = composed(11, high);
        // The canopies keep material 4, which is translucent in other styles, so the absence of
        // translucent indices has to be checked separately.
        EXPECT_EQ(withMaterial(primitivesOf(silk), 4.0f).size(), 4u);
        EXPECT_TRUE(silk.translucentIndices.empty());
    }
}

TEST(PWStyleCompositions, LensRingsAndStardustRings)
{
    // A distance in all three axes measures a ring correctly however it is tilted.
    const auto distance = [](Float4 p, Float3 c) {
        return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z));
    };
    // Each row names a body by its primitive index. The ring around it is the primitive built
    // right after, so inserting anything between the two in a composition breaks these cases.
    struct Ring {
        int64_t style;
        size_t core;        // primitive index of the body the ring circles
        float material;     // of that body
        float coreRadius, outer, innerFraction;
    };
    // The inner edge is a fraction of the outer radius. In the first row it lies at 0.42 × 14 =
    // 5.88, just clear of the body's radius of 5.
    const Ring rings[] = {
        {10, 0, 13.0f, 5.0f, 14.0f, 0.42f},
        {10, 2, 13.0f, 8.0f, 22.4f, 0.42f},
        {17, 0, 13.0f, 4.2f, 12.0f, 0.78f},
        {17, 2, 10.0f, 13.0f, 24.0f, 0.8f},
    };
    for (int high = 0; high <= 1; ++high) {
        for (const Ring& r : rings) {
            SCOPED_TRACE(std::to_string(r.style) + " ring of " + std::to_string(r.outer));
            const PWSceneMeshBuilder b = composed(r.style, high);
            const auto primitives = primitivesOf(b);
            const Primitive& core = primitives[r.core];
            const Primitive& ring = primitives[r.core + 1];
            // Checking both materials first confirms that the indices still point at a body and
            // its ring before any sizes are compared.
            ASSERT_EQ(core.material, r.material);
            ASSERT_EQ(ring.material, 4.0f);
            const Box body = boxOf(b, core);
            EXPECT_NEAR(body.halfWidth(), r.coreRadius, 1e-3f);
            // Collects the nearest and farthest vertex, which are the ring's inner and outer edge.
            float lo = 1e30f, hi = 0.0f;
            for (size_t k = ring.first; k < ring.first + ring.count; ++k) {
                // Measured from the body's centre, so a ring of the right size in the wrong place
                // fails too.
                const float d = distance(b.vertices[k].position, body.center());
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            EXPECT_NEAR(hi, r.outer, 1e-3f);
            EXPECT_NEAR(lo, r.innerFraction * r.outer, 1e-3f);
        }
    }
}

TEST(PWStyleCompositions, PearlsKeepTheirRadiusAndSeed)
{
    for (int high = 0; high <= 1; ++high) {
        // Style 12's ring of nine pearls carries each radius in detail.z and its seed in detail.w.
        const PWSceneMeshBuilder resonance = composed(12, high);
        const auto pearls = withMaterial(primitivesOf(resonance), 17.0f);
        ASSERT_EQ(pearls.size(), 9u);
        for (size_t i = 0; i < pearls.size(); ++i) {
            const PWMeshVertex& v = resonance.vertices[pearls[i].first];
            // The stored radius must agree with the built geometry, not just lie in the right
            // range.
            EXPECT_NEAR(v.detail.z, boxOf(resonance, pearls[i]).halfWidth(), 1e-5f);
            EXPECT_GE(v.detail.z, 0.68f);
            EXPECT_LT(v.detail.z, 0.96f);
            EXPECT_EQ(v.detail.w, float(i));
        }
        EXPECT_EQ(withMaterial(primitivesOf(resonance), 1.0f).size(), 44u);

        // Style 23's spiral: the radius repeats every six pearls, the depth every nine.
        const PWSceneMeshBuilder sonic = composed(23, high);
        const auto spiral = withMaterial(primitivesOf(sonic), 9.0f);
        ASSERT_EQ(spiral.size(), 48u);
        std::vector<Float3> centres;
        for (const Primitive& p : spiral) centres.push_back(boxOf(sonic, p).center());
        // The distance from the spiral's axis, which runs in depth through x = 0, y = 5.
        const auto radius = [&](size_t k) { return std::hypot(centres[k].x, centres[k].y - 5.0f); };
        EXPECT_NEAR(radius(0), 2.5f, 1e-4f);
        // Cycles of six and nine first restart together at pearl 18, so pearls 0 and 18 must have
        // the same radius and depth.
        EXPECT_NEAR(radius(18), 2.5f, 1e-4f);
        EXPECT_NEAR(centres[0].z, 15.0f, 1e-4f);
        EXPECT_NEAR(centres[18].z, 15.0f, 1e-4f);
        for (size_t k = 0; k < centres.size(); ++k) {
            // Pearl 7 shows both cycles: 7 % 6 = 1 gives a radius of 3, and 7 % 9 = 7 gives a
            // depth of 15 + 21 = 36.
            EXPECT_NEAR(radius(k), 2.5f + 0.5f * float(k % 6), 1e-4f) << k;
            EXPECT_NEAR(centres[k].z, 15.0f + 3.0f * float(k % 9), 1e-4f) << k;
            EXPECT_EQ(sonic.vertices[spiral[k].first].detail.w, float(k));
        }
        // Twelve arches 22 wide and 13 high, one every 7 in depth.
        const auto arches = withMaterial(primitivesOf(sonic), 1.0f);
        ASSERT_EQ(arches.size(), 12u);
        for (size_t i = 0; i < arches.size(); ++i) {
            const Box box = boxOf(sonic, arches[i]);
            EXPECT_NEAR(box.center().z, 7.0f * float(i), 0.02f);
            EXPECT_NEAR(box.hi.y, 13.0f, 0.17f);
            // The tolerance is about twice that of the height, since the width can be off at both
            // sides but the height only at the top.
            EXPECT_NEAR(box.hi.x - box.lo.x, 22.0f, 0.33f);
        }
    }
}

TEST(PWStyleCompositions, ElectricBloomStemsRiseToTheirPlantsHeight)
{
    for (int high = 0; high <= 1; ++high) {
        const PWSceneMeshBuilder b = composed(15, high);
        const size_t columns = high ? 10 : 7;
        const auto primitives = primitivesOf(b);
        const auto stems = withMaterial(primitives, 4.0f), buds = withMaterial(primitives, 9.0f);
        ASSERT_EQ(b.botanicalCenters.size(), 9u);
        ASSERT_EQ(stems.size(), 45u);
        ASSERT_EQ(buds.size(), 45u);
        for (size_t s = 0; s < 45; ++s) {
            // Five stems belong to each plant, so stems 0 … 4 grow from plant 0 and stems 40 … 44
            // from plant 8.
            const size_t k = s / 5;
            const Float4 plant = b.botanicalCenters[k];
            EXPECT_EQ(plant.w, float(k));
            // The plant's y holds its height, not a position: at least 7 and at most 12.
            EXPECT_EQ(plant.y, 7.0f + 5.0f * spatial::proceduralHash(float(k)));
            EXPECT_EQ(b.vertices[stems[s].first].detail.w, float(s));
            EXPECT_EQ(b.vertices[buds[s].first].detail.w, float(s));
            // Rows 0 … 32 of the tube. The check must stop the test, because row 32 is read below.
            ASSERT_EQ(stems[s].count, (columns + 1) * 33);
            // From the plant's base to its height, leaning out 3 … 6, the bud on the tip.
            const Float3 foot = ringCentre(b, stems[s], columns, 0);
            const Float3 tip = ringCentre(b, stems[s], columns, 32);
            const Float3 bud = boxOf(b, buds[s]).center();
            EXPECT_NEAR(foot.x, plant.x, 1e-4f);
            EXPECT_NEAR(foot.y, 0.0f, 1e-4f);
            EXPECT_NEAR(foot.z, plant.z, 1e-4f);
            EXPECT_NEAR(tip.y, plant.y, 1e-4f);
            EXPECT_NEAR(bud.x, tip.x, 1e-4f);
            EXPECT_NEAR(bud.y, tip.y, 1e-4f);
            EXPECT_NEAR(bud.z, tip.z, 1e-4f);
            // How far the tip has moved sideways from the base, in any direction. The limits below
            // allow 0.6 beyond the nominal 3 … 6.
            const float lean = std::hypot(tip.x - plant.x, tip.z - plant.z);
            EXPECT_GT(lean, 3.0f - 0.6f);
            EXPECT_LT(lean, 6.0f + 0.6f);
        }
    }
    // The curve's ends: the base itself, and the plant's height at the tip.
    const Float3 base{1.5f, 0.25f, 20.0f};
    EXPECT_EQ(spatial::stemCurvePoint(base, 1.0f, 4.0f, 2.0f, 3, 0), Float4(1.5f, 0.25f, 20.0f, 0.0f));
    // The height is added to the base's own y, so the tip ends at 0.25 plus a height taken from
    // plant number 3.
    EXPECT_NEAR(spatial::stemCurvePoint(base, 1.0f, 4.0f, 2.0f, 3, 32).y,
                0.25f + 7.0f + 5.0f * spatial::proceduralHash(3.0f), 1e-6f);
}

TEST(PWStyleCompositions, DeltaReedsLineTheChannelBanks)
{
    // Standard detail only, because the row length of 91 used below belongs to this detail.
    const PWSceneMeshBuilder b = composed(20, 0);
    const auto primitives = primitivesOf(b);
    const auto channels = withMaterial(primitives, 2.0f);
    const auto reeds = withMaterial(primitives, 3.0f);
    ASSERT_EQ(channels.size(), 8u);   // seven channels and the far plane
    ASSERT_EQ(reeds.size(), 150u);

    // Channel c's centre line (its middle row) and width where it reaches depth z.
    const auto channelAt = [&](size_t c, float z, float& centre, float& width) {
        // A channel's mesh has nine rows across its width, 0 … 8, and 91 vertices along each row.
        // Row 4 is therefore the centre line and rows 0 and 8 are the two edges.
        const auto at = [&](size_t row, size_t column) { return b.vertices[channels[c].first + row * 91 + column].position; };
        for (size_t j = 0; j < 90; ++j) {
            const Float4 a = at(4, j), e = at(4, j + 1);
            // Depth grows along a row, so exactly the segment that encloses z is wanted. If none
            // does, the lambda returns false and leaves centre and width unchanged.
            if (z < a.z || z > e.z) continue;
            const float t = (z - a.z) / (e.z - a.z);
            centre = a.x + t * (e.x - a.x);
            // The distance between the edges at both ends of the segment, blended with the same t
            // as the centre.
            width = (at(8, j).x - at(0, j).x) * (1 - t) + (at(8, j + 1).x - at(0, j + 1).x) * t;
            return true;
        }
        return false;
    };
    for (size_t k = 0; k < reeds.size(); ++k) {
        SCOPED_TRACE("reed " + std::to_string(k));
        // The first vertex is the reed's foot.
        const Float4 foot = b.vertices[reeds[k].first].position;
        // Exact equality: the foot takes its height from the same ground function that the test
        // calls.
        EXPECT_EQ(foot.y, spatial::deltaGroundProfile(foot.x, foot.z));
        EXPECT_EQ(b.vertices[reeds[k].first].detail.w, float(k));
        float centre = 0, width = 0;
        // Reeds are dealt out to the seven channels in turn. The eighth primitive, the far plane,
        // is never asked for.
        ASSERT_TRUE(channelAt(k % 7, foot.z, centre, width));
        const float side = foot.x - centre;
        // Even reeds stand on the side of smaller x, odd ones on the other.
        EXPECT_EQ(side < 0, k % 2 == 0);
        // The distance from the water's edge. With the centre at 0, a width of 4 and a foot at x =
        // 3, it is 3 − 2 = 1. The limits below are widened by 0.02 because centre and width are
        // interpolated between mesh columns.
        const float bank = std::fabs(side) - 0.5f * width;
        EXPECT_GT(bank, 0.5f - 0.02f);
        EXPECT_LT(bank, 2.3f + 0.02f);
    }
    // The middle channel starts at −10, the outer ones further in.
    const float starts[] = {36, 29, 22, -10, 22, 29, 36};
    for (size_t c = 0; c < 7; ++c) {
        EXPECT_NEAR(b.vertices[channels[c].first].position.z, starts[c], 1e-5f);
    }
}

} // namespace
