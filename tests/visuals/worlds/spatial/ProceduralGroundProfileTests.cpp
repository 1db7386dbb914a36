// The shared ground height, the procedural hash and the arch points, against
// numbers printed by tests/visuals/reference/spatial_mesh_reference.py and the
// closed-form cases of each rule.

#include "visuals/worlds/spatial/ProceduralGroundProfile.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;
using namespace velorama::spatial;

namespace {

// The tolerance grows with the expected value but never drops below 4e-7. An expected height of
// 16.43 allows about 6.6e-6, while one of 0.2 still gets 4e-7, so values near zero are not held to
// an impossible precision.
float ulps(float expected) { return std::max(std::fabs(expected), 1.0f) * 4e-7f; }

TEST(ProceduralSceneMath, HashMatchesTheReferenceScript)
{
    struct Case {
        float n, h;
    };
    // Compared exactly, which works because each expected value is a binary fraction that a float
    // holds without rounding; 0.158203125 is 81/512.
    for (const Case c : {Case{0.0f, 0.158203125f}, {1.0f, 0.95703125f}, {2.0f, 0.9154052734375f},
                         {7.0f, 0.9765625f}, {13.0f, 0.10546875f}, {17.0f, 0.974609375f}, {71.0f, 0.70703125f},
                         {97.0f, 0.5234375f}, {412.0f, 0.40234375f}, {1000.0f, 0.6171875f},
                         {4096.0f, 0.83984375f}, {-5.0f, 0.798828125f}})
        EXPECT_EQ(proceduralHash(c.n), c.h) << c.n;
    // Negative inputs are included as well. The upper limit is strict, and ranges derived from the
    // hash elsewhere depend on it never reaching 1.
    for (int n = -300; n < 3000; ++n) {
        const float h = proceduralHash(float(n));
        ASSERT_TRUE(h >= 0.0f && h < 1.0f) << n;
    }
}

TEST(ProceduralSceneMath, ArchPointsSpanTheUpperHalfEllipse)
{
    // Both end indices are included, so 0 … 40 gives 41 points. The last argument is copied into
    // z.
    const auto points = archPoints(0, 40, 21.0f);
    ASSERT_EQ(points.size(), 41u);
    // Exact, because the first angle is 0, with a cosine of 1 and a sine of 0.
    EXPECT_EQ(points[0], Float4(11.0f, 0.0f, 21.0f, 0.0f));
    EXPECT_NEAR(points[20].x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(points[20].y, 13.0f);
    EXPECT_FLOAT_EQ(points[40].x, -11.0f);
    // π is 3.1415925, short of the true value: the far foot stays a hair above 0.
    EXPECT_GT(points[40].y, 0.0f);
    EXPECT_LT(points[40].y, 1e-5f);
    for (const Float4& p : points) {
        // The ellipse equation with half-axes 11 and 13 holds for each point, including those
        // between the three checked by hand.
        EXPECT_NEAR((p.x / 11) * (p.x / 11) + (p.y / 13) * (p.y / 13), 1.0f, 1e-5f);
        EXPECT_EQ(p.z, 21.0f);
        EXPECT_GE(p.y, 0.0f);
    }
    // A first index above the last gives no points, not an error.
    EXPECT_TRUE(archPoints(3, 2, 0).empty());
    // Indices may be negative; −2 … 2 inclusive makes five points.
    EXPECT_EQ(archPoints(-2, 2, 0).size(), 5u);
}

TEST(ProceduralGroundProfile, MatchesTheReferenceScript)
{
    struct Case {
        int style;
        bool lowered;
        float x, z, y;
    };
    // The same places are used with and without `lowered`. For style 0 at x = 3, z = −30 the drop
    // is 0.2129 + 1.4871 = 1.7.
    const Case cases[] = {
        {0, false, -37.5f, 12.25f, 16.429197311401367f},  {0, false, 3.0f, -30.0f, 0.2129233181476593f},
        {0, false, 12.8f, 44.4f, 11.081918716430664f},    {0, true, -37.5f, 12.25f, 14.72919750213623f},
        {0, true, 3.0f, -30.0f, -1.487076759338379f},     {0, true, 12.8f, 44.4f, 9.381918907165527f},
        {1, false, 3.0f, -30.0f, -1.161673903465271f},    {1, false, 12.8f, 44.4f, 0.7947454452514648f},
        {1, true, -6.1f, 101.7f, -0.5113809108734131f},   {5, false, -6.1f, 101.7f, 3.8256616592407227f},
        {5, true, 25.0f, 118.0f, 11.826526641845703f},    {7, false, 3.0f, -30.0f, -0.797778844833374f},
        {7, true, 12.8f, 44.4f, -0.5863741040229797f},    {9, false, -37.5f, 12.25f, 3.7935426235198975f},
        {9, true, 3.0f, -30.0f, -3.0252890586853027f},    {11, false, 12.8f, 44.4f, -0.5582936406135559f},
        {11, true, 25.0f, 118.0f, -0.5550059676170349f},  {13, false, 3.0f, -30.0f, -7.573140621185303f},
        {13, true, 12.8f, 44.4f, 5.719022750854492f},     {16, false, -6.1f, 101.7f, -2.5490787029266357f},
        {18, false, -37.5f, 12.25f, 1.2906749248504639f}, {18, true, 3.0f, -30.0f, -0.9966790676116943f},
        {22, false, 12.8f, 44.4f, -0.4560101628303528f},  {22, true, -6.1f, 101.7f, -0.5736785531044006f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(proceduralGroundProfile(c.style, c.lowered, c.x, c.z), c.y, ulps(c.y))
            << c.style << " " << c.lowered << " " << c.x << " " << c.z;

    // The delta function takes no `lowered` flag, so its cases hold only a place and a height.
    struct Delta {
        float x, z, y;
    };
    for (const Delta d : {Delta{0.0f, 0.0f, -0.4500000476837158f}, {4.0f, 30.0f, -0.4495472311973572f},
                          {-14.0f, 60.0f, 0.6387150883674622f}, {30.0f, 80.0f, 0.58269864320755f},
                          {-2.0f, 110.0f, -0.3893858790397644f}, {7.5f, -5.0f, 0.5860828161239624f},
                          {1.0f, 36.0f, -0.3370954990386963f}}) {
        EXPECT_NEAR(deltaGroundProfile(d.x, d.z), d.y, ulps(d.y)) << d.x << " " << d.z;
        // Exact equality, since style 20 must give the very same result as the delta function and
        // not a close copy of it.
        EXPECT_EQ(proceduralGroundProfile(20, false, d.x, d.z), deltaGroundProfile(d.x, d.z));
    }
}

TEST(ProceduralGroundProfile, ClosedFormCases)
{
    // The valley floor: the base-height styles are 0 there (−1.7 lowered), whatever z.
    for (int style : {0, 3, 4, 5, 6, 10, 15, 17, 24, 25, -1}) {
        // A step of 7.3 puts the samples at uneven depths, so a ripple with a whole-number period
        // could not hide between them.
        for (float z = -40.0f; z <= 120.0f; z += 7.3f) {
            EXPECT_EQ(proceduralGroundProfile(style, false, 0.0f, z), 0.0f) << style << " " << z;
            EXPECT_FLOAT_EQ(proceduralGroundProfile(style, true, 0.0f, z), -1.7f) << style << " " << z;
        }
    }
    for (float z : {-40.0f, 0.0f, 55.5f, 120.0f}) {
        // Style 19 has a channel for |x| below 7.7. Inside it the height is −2.4 whether lowered
        // or not.
        EXPECT_EQ(proceduralGroundProfile(19, false, 7.69f, z), -2.4f);
        EXPECT_EQ(proceduralGroundProfile(19, true, -7.69f, z), -2.4f);
        // The edge itself already counts as outside, so the step from −2.4 to −0.55 falls exactly
        // between 7.69 and 7.7.
        EXPECT_EQ(proceduralGroundProfile(19, false, 7.7f, z), -0.55f);
        EXPECT_EQ(proceduralGroundProfile(19, false, -30.0f, z), -0.55f);
    }
    for (float x = -50.0f; x <= 50.0f; x += 3.7f) {
        // These two styles are flat: neither the place nor `lowered` changes the height.
        for (int style : {2, 23})
            for (bool lowered : {false, true})
                EXPECT_EQ(proceduralGroundProfile(style, lowered, x, x * 1.9f + 20.0f), -0.55f);
        // Past the delta's fade only the flat −0.6 remains...
        EXPECT_FLOAT_EQ(deltaGroundProfile(x, 200.0f), -0.6f);
        // ...and before the trunk starts no channel is carved.
        const float s = std::sin(0.057f * x + 0.021f * -20.0f);
        const float c = std::fabs(std::cos(0.045f * -20.0f - 0.082f * x));
        // Rebuilds the ground's waves by hand from a squared sine and a cubed cosine, scaled by 12
        // and 8.
        const float g = s * s * 12.0f + c * c * c * 8.0f;
        // At x = 0 the waves give g ≈ 3.92, so the expected height is 0.025 × 3.92 + 0.55 ≈ 0.648.
        EXPECT_NEAR(deltaGroundProfile(x, -20.0f), 0.025f * g + 0.55f, 1e-6f);
    }
}

} // namespace
