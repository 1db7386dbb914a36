// Rock forms, swept tubes and the flower garden: their closed-form points and
// orientations, then families of generated bodies and paths.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/PWSweptTube.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/spatial/SceneMeshChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace velorama;
using velorama::testing::expectWellFormed;
using velorama::testing::sameBytes;

namespace {

// The tests build rocks, tubes and a garden in a fresh PWSceneMeshBuilder and read its vertices
// back by index, so they depend on the grid order: row after row, with columns + 1 vertices in a
// row. Small bodies are first compared with points worked out by hand. Seeded random families then
// go through expectWellFormed and through bounds that hold whatever the size. Each random test
// draws from one generator in sequence, so adding or removing a draw changes the bodies that
// follow it.
const PWVertexValues plain{{0.5f, 0.5f, 0.5f}, 0.6f, 0.0f, 0.0f, 0.1f, 0.0f};

// Measures the distance from the y axis and drops the height, so it gives a radius only for a body
// centred at x = z = 0.
float horizontal(const Float4& p) { return std::sqrt(p.x * p.x + p.z * p.z); }

// Roughness 0 must leave the bare ellipsoid whatever the seed, here 3, so its points can be
// checked against the ellipsoid's own equation.
TEST(PWRockForm, SmoothEllipsoid)
{
    PWSceneMeshBuilder b;
    b.appendRockForm(8, 4, 3.0f, 0.0f, {0, 0, 0}, {1, 2, 3}, plain);
    // Eight columns take nine vertices a row, because the last one repeats the first to close the
    // seam; at(2, 0) is vertex 18.
    const auto at = [&](int i, int j) { return b.vertices[size_t(i * 9 + j)]; };
    for (int j = 0; j <= 8; ++j) {
        // The top row can be compared exactly, while the bottom row needs a tolerance: the sine of
        // a rounded π is not quite zero, so those points miss the axis by a hair.
        EXPECT_EQ(at(0, j).position, Float4(0, 2, 0, 0));
        // At the pole the normal is plain up, which points out of the body, unlike the inward
        // normals elsewhere.
        EXPECT_EQ(at(0, j).normal, Float4(0, 1, 0, 0));
        EXPECT_NEAR(at(4, j).position.x, 0.0f, 1e-6f);
        EXPECT_NEAR(at(4, j).position.y, -2.0f, 1e-6f);
        EXPECT_NEAR(at(4, j).position.z, 0.0f, 1e-6f);
    }
    // Row 2 of 4 lies half-way from pole to pole, and column 0 starts at θ = 0, so the point is
    // the x half-axis, 1.
    const Float4 equator = at(2, 0).position;
    EXPECT_FLOAT_EQ(equator.x, 1.0f);
    EXPECT_GT(std::fabs(equator.y), 0.0f);   // cos(π/2) with π = 3.1415925 is not zero
    EXPECT_LT(std::fabs(equator.y), 1e-6f);
    EXPECT_EQ(equator.z, 0.0f);
    EXPECT_NEAR(at(2, 0).normal.x, -1.0f, 1e-3f);
    // Every point on the ellipsoid, every normal into the body.
    for (const auto& v : b.vertices) {
        const Float4& p = v.position;
        EXPECT_NEAR(p.x * p.x + p.y * p.y / 4 + p.z * p.z / 9, 1.0f, 1e-5f);
        // The four rows put y at about 2, 1.41, 0, −1.41 and −2, so the limit of 1.9 leaves out
        // just the two pole rows, whose normals do not follow the inward rule.
        if (std::fabs(p.y) < 1.9f) {
            EXPECT_LT(p.x * v.normal.x + p.y * v.normal.y + p.z * v.normal.z, 0.0f);
        }
    }
}

TEST(PWRockForm, HeptagonFacets)
{
    // Along the equator at roughness 1, seed 0: k = 1 at a corner (θ = 0) and
    // cos(π/7) at a face midpoint (θ = π/7), times the noise radius R.
    PWSceneMeshBuilder b;
    // Fourteen columns step θ by π/7, so even columns fall on the heptagon's corners and odd ones
    // on its face midpoints. Two rows put row 1 on the equator, and its vertices start at 15.
    b.appendRockForm(14, 2, 0.0f, 1.0f, {0, 0, 0}, {1, 1, 1}, plain);
    const float pi = spatial::pi;
    // Repeats the rock's noise radius for seed 0 and roughness 1, and has to change together with
    // it. At θ = 0 the terms give 1 + 0.055 − 0.035 − 0.035 · 7 = 0.775.
    const auto noise = [&](float theta) {
        const float phi = pi * 0.5f, sp = std::sin(phi);
        return 1.0f
               + (0.14f * sp * std::sin(theta)
                  + sp * sp
                        * (0.13f * std::sin(2 * phi + 3 * theta) + 0.055f * std::sin(7 * theta - 3 * phi)
                           + 0.035f * std::sin(11 * phi + 2 * std::sin(4 * theta)))
                  - 0.035f * std::floor(5 * phi));
    };
    // Dividing by the noise leaves the facet factor k alone, which is what this test is after.
    EXPECT_NEAR(horizontal(b.vertices[15 + 0].position) / noise(0), 1.0f, 1e-5f);
    EXPECT_NEAR(horizontal(b.vertices[15 + 1].position) / noise(pi / 7), 0.9009689f, 1e-5f);
    EXPECT_NEAR(horizontal(b.vertices[15 + 2].position) / noise(2 * pi / 7), 1.0f, 1e-5f);
}

// The sizes, positions and grids vary too widely for fixed points, so this test checks what must
// hold for any rock: a closed seam, closed poles and a bounded radius.
TEST(PWRockForm, FamiliesOfRoughBodiesAreClosedAndFinite)
{
    // The fixed seed repeats the same bodies from run to run. The standard leaves the
    // distributions' algorithm open, so another standard library may draw other values from the
    // same generator.
    std::mt19937 rng(121);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 40; ++trial) {
        const float seed = std::floor(unit(rng) * 60.0f);   // seeds are whole and not negative
        // Every fifth trial is smooth and draws no number for its roughness, so the draws after it
        // move up by one.
        const float roughness = trial % 5 == 0 ? 0.0f : unit(rng) * 1.6f;
        // Initialisers in braces are evaluated left to right, so x, y and z take their draws in
        // that order; as plain function arguments their order would be open.
        const Float3 center{unit(rng) * 40 - 20, unit(rng) * 5, unit(rng) * 90};
        const Float3 scale{0.05f + unit(rng) * 8, 0.05f + unit(rng) * 8, 0.05f + unit(rng) * 8};
        PWSceneMeshBuilder b;
        // Gives 3 to 32 columns and 2 to 21 rows; three columns are the fewest that can enclose a
        // body.
        const auto columns = int64_t(3 + rng() % 30), rows = int64_t(2 + rng() % 20);
        b.appendRockForm(columns, rows, seed, roughness, center, scale, plain);
        SCOPED_TRACE(trial);
        expectWellFormed(b);
        // Closed: the seam columns coincide and each pole row is one point.
        for (int64_t i = 0; i <= rows; ++i) {
            const Float4& first = b.vertices[size_t(i * (columns + 1))].position;
            const Float4& last = b.vertices[size_t(i * (columns + 1) + columns)].position;
            // Float rounding grows with the coordinates, so the tolerance grows with the centre's
            // distance. At x = 20 and z = 90 it is 0.00118, and about 0.012 after the factor of
            // ten below.
            const float tolerance = 1e-5f * (8.0f + std::fabs(center.x) + std::fabs(center.z));
            EXPECT_NEAR(first.x, last.x, tolerance * 10);
            EXPECT_NEAR(first.z, last.z, tolerance * 10);
        }
        for (int64_t j = 0; j <= columns; ++j) {
            EXPECT_EQ(b.vertices[size_t(j)].position, b.vertices[0].position);
            EXPECT_NEAR(b.vertices[size_t(rows * (columns + 1) + j)].position.x, center.x, 1e-4f);
        }
        // Roughness keeps the body within its noise envelope around the centre.
        for (const auto& v : b.vertices) {
            // Taking off the centre and the scale brings each body back to unit size, so one bound
            // serves them all.
            const float dx = (v.position.x - center.x) / scale.x, dy = (v.position.y - center.y) / scale.y,
                        dz = (v.position.z - center.z) / scale.z;
            // The bound runs from 1.031 for a smooth body to 5.801 at roughness 1.6; the floor of
            // 0.01 leaves the smooth ones room for rounding.
            ASSERT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f + 3.0f * std::max(roughness, 0.01f) + 1e-3f);
        }
    }
}

// The grid follows the largest of the three scales, whichever axis holds it. The cases sit at the
// class limits: 0.5 already takes the middle class, 1.99 is still in it, and 2.0 takes the large
// one.
TEST(PWRockForm, SizedClasses)
{
    struct Case {
        Float3 scale;
        int high;
        // The count is written as (columns + 1) × (rows + 1), so 13 * 9 stands for a grid of 12 by
        // 8.
        size_t vertices;
    };
    for (const Case c : {Case{{0.4f, 0.3f, 0.2f}, 0, 13 * 9}, {{0.4f, 0.3f, 0.2f}, 1, 21 * 13},
                         {{0.5f, 0.1f, 0.1f}, 0, 19 * 13}, {{0.1f, 1.99f, 0.1f}, 1, 29 * 19},
                         {{0.1f, 0.1f, 2.0f}, 0, 25 * 17}, {{9, 1, 1}, 1, 41 * 29}}) {
        for (float material : {17.0f, 1.0f}) {
            PWSceneMeshBuilder b(0, c.high);
            b.appendSizedRockForm({1, 2, 3}, c.scale, {0.2f, 0.3f, 0.4f}, material, 0.3f, 2.2f, 0.0f, 5.0f);
            ASSERT_EQ(b.vertices.size(), c.vertices);
            const PWMeshVertex& v = b.vertices.back();
            // Material 17 carries the rock's x scale in detail.z, while material 1 gets the fixed
            // 0.1.
            EXPECT_EQ(v.detail.z, material == 17.0f ? c.scale.x : 0.1f);
            EXPECT_EQ(v.detail.w, 5.0f);
            EXPECT_EQ(v.color, Float4(0.2f, 0.3f, 0.4f, 0.3f));
            EXPECT_EQ(v.normal.w, 2.2f);
        }
    }
}

TEST(PWRockForm, ScatteredRocks)
{
    struct Case {
        int64_t style;
        bool tinted;
        Float3 colour;
        // A rock's |x| lies between side and side + 18, and its height between low and low + span.
        float side, low, span;
    };
    const Float3 tint{0.025f, 0.075f, 0.065f};
    // Styles 1 and 18 appear with and without the tint, to show that it replaces the style's
    // colour but leaves distances and heights alone.
    for (const Case c : {Case{0, false, {0.045f, 0.055f, 0.07f}, 11, 4, 13}, {1, false, {0.13f, 0.18f, 0.22f}, 11, 0.6f, 1.8f},
                         {1, true, tint, 11, 0.6f, 1.8f}, {18, false, {0.19f, 0.13f, 0.065f}, 30, 4, 13},
                         {18, true, tint, 30, 4, 13}, {9, false, {0.045f, 0.055f, 0.07f}, 11, 2, 5},
                         {20, true, tint, 11, 0.6f, 1.8f}, {30, false, {0.045f, 0.055f, 0.07f}, 11, 4, 13}}) {
        PWSceneMeshBuilder b(c.style, 0);
        b.appendScatteredRocks(c.style, 6, c.tinted);
        SCOPED_TRACE(c.style);
        ASSERT_EQ(b.vertices.size() % 6, 0u);
        // Each rock is taken to own an equal share of the vertices, so k * each is the first
        // vertex of rock k, on its top pole.
        const size_t each = b.vertices.size() / 6;
        for (size_t k = 0; k < 6; ++k) {
            const PWMeshVertex& top = b.vertices[k * each];
            EXPECT_EQ(top.color, Float4(c.colour.x, c.colour.y, c.colour.z, 0.6f));
            EXPECT_EQ(top.detail.w, float(k));
            EXPECT_EQ(top.position.w, 0.0f);
            // Even rocks stand on the left and odd ones on the right.
            EXPECT_EQ(top.position.x < 0, k % 2 == 0);
            EXPECT_GE(std::fabs(top.position.x), c.side);
            EXPECT_LE(std::fabs(top.position.x), c.side + 18);
            EXPECT_GE(top.position.z, -5.0f);
            EXPECT_LE(top.position.z, 85.0f);
            // The top pole: 0.18 h − 1 + R h, with the terrace term the only noise there.
            const float r = 1.0f - 0.035f * std::floor(5.0f * 0.17f * float(k));
            // Solves the pole's height for h. With r = 0.86 and h = 10 the pole is at y = 9.4, and
            // 10.4 / 1.04 gives 10 back.
            const float height = (top.position.y + 1.0f) / (0.18f + r);
            EXPECT_GE(height, c.low - 1e-4f);
            EXPECT_LE(height, c.low + c.span + 1e-4f);
        }
        expectWellFormed(b);
    }
    // The sizes do not depend on the style: styles 0 and 5 place the same shapes elsewhere.
    PWSceneMeshBuilder a(0, 0), b(5, 0);
    a.appendScatteredRocks(0, 4, false);
    b.appendScatteredRocks(5, 4, false);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    const size_t each = a.vertices.size() / 4;
    for (size_t k = 0; k < a.vertices.size(); ++k) {
        const Float4 &pa = a.vertices[k].position, &pb = b.vertices[k].position;
        // The integer division finds the top vertex of the rock that holds vertex k: with 100
        // vertices a rock, 250 leads to 200. Measuring from there takes the placement out of the
        // comparison.
        const Float4 &ta = a.vertices[k / each * each].position, &tb = b.vertices[k / each * each].position;
        ASSERT_NEAR((pa.y - ta.y) - (pb.y - tb.y), 0.0f, 1e-4f);
        ASSERT_NEAR(std::fabs(pa.x - ta.x), std::fabs(pb.x - tb.x), 1e-4f);
    }
}

std::vector<Float4> line(Float3 from, Float3 to, int points)
{
    // Needs at least two points, since t divides by points − 1.
    std::vector<Float4> out;
    for (int i = 0; i < points; ++i) {
        const float t = float(i) / float(points - 1);
        out.push_back({from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z), 0});
    }
    return out;
}

TEST(PWSweptTube, StraightTubes)
{
    const auto path = line({0, 0, 0}, {0, 0, 10}, 11);
    const auto frames = spatial::tubeFrames(path);
    // The tangent +z crossed with the reference axis y gives −x, so the ring starts on the left
    // side.
    EXPECT_EQ(frames.normals[0], Float4(-1, 0, 0, 0));
    // A quarter turn from −x leads to the top of the tube; the last two arguments are the taper,
    // here none, and the radius.
    const Float4 top = spatial::tubeSurfacePoint(path, frames.tangents, frames.normals, 0.25f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(top.x, 0.0f, 1e-6f);
    EXPECT_NEAR(top.y, 1.0f, 1e-6f);

    PWSceneMeshBuilder b;
    b.appendTube(path, 1.0f, {1, 1, 1}, 3.0f, 0.0f, 0.6f, 0.07f, 2.0f, 0.0f);
    // Eleven rings of seven columns, each with its seam vertex repeated, make 11 · 8 = 88.
    ASSERT_EQ(b.vertices.size(), 88u);
    EXPECT_NEAR(b.vertices[0].position.x, -1.0f, 1e-6f);
    // The axis is the z axis and the radius 1, so this product is the cosine between normal and
    // radius. Tube normals point outward, unlike those of the rocks.
    for (const auto& v : b.vertices) EXPECT_GT(v.position.x * v.normal.x + v.position.y * v.normal.y, 0.99f);
    for (int i = 0; i <= 10; ++i)   // ring i passes through path point i
        EXPECT_NEAR(b.vertices[size_t(i * 8)].position.z, float(i), 1e-5f);
    expectWellFormed(b);

    // Full taper: 0.15 of the radius at both ends (a hair more at v = 1), full in the middle.
    const auto radius = [&](float v) {
        const Float4 p = spatial::tubeSurfacePoint(path, frames.tangents, frames.normals, 0.1f, v, 1.0f, 1.0f);
        return std::sqrt(p.x * p.x + p.y * p.y);
    };
    EXPECT_NEAR(radius(0.0f), 0.15f, 1e-6f);
    EXPECT_NEAR(radius(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(radius(1.0f), 0.1535f, 5e-4f);
    EXPECT_GT(radius(1.0f), 0.15f);

    // A vertical path turns the reference axis to x.
    const auto up = spatial::tubeFrames(line({1, 0, 2}, {1, 5, 2}, 4));
    // Here the tangent +y crossed with x gives −z; crossed with y it would vanish and leave no
    // normal.
    for (const Float4& n : up.normals) EXPECT_EQ(n, Float4(0, 0, -1, 0));
}

TEST(PWSweptTube, FamiliesOfWanderingPaths)
{
    std::mt19937 rng(122);
    std::normal_distribution<float> step(0.0f, 1.0f);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<Float4> path{{0, 0, 0, 0}};
        const int points = 2 + int(rng() % 40);
        Float3 heading{step(rng), step(rng), step(rng)};
        for (int i = 1; i < points; ++i) {
            // Mostly smooth, sometimes a sharp turn or a vertical run.
            if (rng() % 6 == 0) heading = {step(rng), step(rng), step(rng)};
            if (rng() % 9 == 0) heading = {0, 1, 0};
            // The reference is good only until push_back, which may move the points; the new point
            // is complete before that happens.
            const Float4& last = path.back();
            path.push_back({last.x + heading.x + 0.05f, last.y + heading.y, last.z + heading.z, 0});
        }
        const float radius = 0.02f + float(rng() % 100) / 100.0f;
        const auto frames = spatial::tubeFrames(path);
        SCOPED_TRACE(trial);
        for (size_t k = 0; k < path.size(); ++k) {
            const Float4 &t = frames.tangents[k], &n = frames.normals[k];
            EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1.0f, 1e-5f);
            EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
            EXPECT_NEAR(t.x * n.x + t.y * n.y + t.z * n.z, 0.0f, 1e-3f);
        }
        for (int high : {0, 1}) {
            PWSceneMeshBuilder b(0, high);
            // The taper cycles through 0, 0.5 and 1 with the trial, so the bounds below have to
            // allow for the full one.
            b.appendTube(path, radius, {1, 1, 1}, 8.0f, 0, 0, 0, 0, float(trial % 3) / 2.0f);
            const size_t columns = high ? 10 : 7;
            ASSERT_EQ(b.vertices.size(), (columns + 1) * path.size());
            expectWellFormed(b);
            // Each ring circles its path point at the radius (tapered at most to 0.15).
            for (size_t i = 0; i < path.size(); ++i)
                for (size_t j = 0; j <= columns; ++j) {
                    const Float4& p = b.vertices[i * (columns + 1) + j].position;
                    const float dx = p.x - path[i].x, dy = p.y - path[i].y, dz = p.z - path[i].z;
                    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    ASSERT_LE(d, radius * 1.0001f);
                    ASSERT_GE(d, radius * 0.1499f);
                }
        }
    }
}

TEST(PWSweptTube, RejectsPathsWithoutADirection)
{
    // No points, one point, two equal points, a path that turns straight back so that the middle
    // point's neighbours coincide, and a coordinate that is not a number.
    const std::vector<std::vector<Float4>> paths{
        {}, {{1, 2, 3, 0}}, {{1, 2, 3, 0}, {1, 2, 3, 0}}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {std::nanf(""), 0, 0, 0}}};
    for (const auto& path : paths) {
        PWSceneMeshBuilder b;
        EXPECT_THROW(b.appendTube(path, 0.1f, {1, 1, 1}, 0, 0, 0, 0, 0, 0), GeneratedVisualBackendError);
        // A refused path must leave the mesh untouched, so the check has to come before the first
        // vertex is added.
        EXPECT_TRUE(b.vertices.empty());
    }
}

TEST(PWFlowerGarden, FlowersByDetailAndVariant)
{
    for (bool variant : {false, true}) {
        PWSceneMeshBuilder standard(variant ? 7 : 21, 0), high(variant ? 7 : 21, 1);
        standard.appendGarden(variant);
        high.appendGarden(variant);
        SCOPED_TRACE(variant);
        expectWellFormed(standard);
        expectWellFormed(high);
        ASSERT_EQ(standard.botanicalCenters.size(), 18u);
        ASSERT_EQ(high.botanicalCenters.size(), 24u);
        // High detail adds six flowers after the first 18 and must not move those.
        for (size_t k = 0; k < 18; ++k) EXPECT_EQ(standard.botanicalCenters[k], high.botanicalCenters[k]);
        for (size_t k = 0; k < 24; ++k) EXPECT_EQ(high.botanicalCenters[k].w, float(k));

        // Flower 0 on the first mound, its head 2.8 up.
        EXPECT_NEAR(standard.botanicalCenters[0].x, -4.5f + 0.3f * std::sin(2.0f), 1e-5f);
        EXPECT_EQ(standard.botanicalCenters[0].y, 2.8f);
        EXPECT_EQ(standard.botanicalCenters[0].z, 27.0f);
        // Flowers 3, 6, 9... around the first centre, 4, 7... the second, 5, 8... the third.
        const Float3 centres[] = {{-4.5f, 0, 27}, {4.8f, 0, 31}, {8.2f, 0, 45}};
        for (size_t k = 3; k < 24; ++k) {
            const Float4& head = high.botanicalCenters[k];
            const Float3& c = centres[(k - 3) % 3];
            // Takes off the sway of the head before measuring from the mound's centre. The mounds
            // are 1.5 times as long in z, hence the division in the next step. Flower 7 belongs to
            // centre (7 − 3) % 3 = 1, the second.
            const float bx = head.x - 0.3f * std::sin(float(k) + 2.0f);
            const float r = std::hypot(bx - c.x, (head.z - c.z) / 1.5f);
            EXPECT_GE(r, 1.2f - 1e-4f);
            EXPECT_LE(r, 2.7f + 1e-4f);
            EXPECT_GE(head.y, 0.9f);
            EXPECT_LE(head.y, 2.25f);
        }

        // Petals: translucent material 8, solid material 15 for the special flowers 0 and 13.
        size_t special = 0;
        std::vector<int> petalsOf(24, 0);
        for (const auto& v : high.vertices) special += v.position.w == 15.0f;
        for (const auto& part : high.translucentParts) EXPECT_EQ(part.material, 8);
        for (const auto& part : high.translucentParts) {
            const auto& v = high.vertices[high.translucentIndices[size_t(part.start)]];
            // The whole part of detail.w is the flower's number; the cast drops any fraction.
            ++petalsOf[size_t(v.detail.w)];
        }
        for (size_t k = 0; k < 24; ++k) {
            const bool isSpecial = variant && k % 13 == 0;
            EXPECT_EQ(petalsOf[k], isSpecial ? 0 : int(5 + 2 * (k % 3))) << k;
        }
        // Special flower 0 has five petals of 25 × 15 vertices and flower 13 has seven of 13 × 9,
        // together 2694.
        EXPECT_EQ(special, variant ? size_t(5 * 25 * 15 + 7 * 13 * 9) : 0u);
        // Three flowers in a row have 5 + 7 + 9 = 21 petals, so 18 flowers make 126 and 24 make
        // 168; the variant turns 5 + 7 = 12 of them solid.
        EXPECT_EQ(standard.translucentParts.size(), variant ? 114u : 126u);
        EXPECT_EQ(high.translucentParts.size(), variant ? 156u : 168u);

        // Flower 0's petals: five, 1.55 long from its head.
        const Float4& head = high.botanicalCenters[0];
        float reach = 0.0f;
        for (const auto& v : high.vertices)
            if (v.detail.w >= 0.0f && v.detail.w < 0.45f && (v.position.w == 8.0f || v.position.w == 15.0f))
                reach = std::max(reach, std::hypot(v.position.x - head.x, v.position.z - head.z));
        EXPECT_NEAR(reach, 1.55f, 0.02f);

        PWSceneMeshBuilder again(variant ? 7 : 21, 1);
        again.appendGarden(variant);
        EXPECT_TRUE(sameBytes(high, again));
    }
}

} // namespace
