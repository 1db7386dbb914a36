// Which scenery can show: in the camera's view, or in the key light's map.
// Checked against points the journey's own projection (new_journey_common.glsl)
// puts on or off the target, written out here independently.

#include "visuals/worlds/journeys/JourneyVisibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;
using namespace velorama::journey;

namespace {

// journeyProject's clip coordinates of a world point for a still camera at
// time 0 (eye at (0, 2.2, -6) offset as the shader offsets it).
struct Projected {
    float x, y, w;
};

Projected project(const std::array<float, 3>& eye, std::array<float, 3> p, float aspect)
{
    const float pitch = 0.07f;
    const float x = p[0] - eye[0], y0 = p[1] - eye[1], z0 = p[2] - eye[2];
    const float y = y0 * std::cos(pitch) + z0 * std::sin(pitch);
    const float z = -y0 * std::sin(pitch) + z0 * std::cos(pitch);
    return {x * 1.45f / aspect, y * 1.45f, z};
}

Instance at(float x, float y, float z, float scale = 1.0f)
{
    Instance instance;
    instance.transform = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, y, z, 1};
    return instance;
}

TEST(JourneyVisibility, ViewKeepsWhatCanShowAndDropsWhatCannot)
{
    const float aspect = 16.0f / 9.0f;
    const JourneyView view(aspect, 3.0f, 0.4f, 0.65f, Float4{0.5f, 0.8f, 0.2f, 0.5f});
    struct Case {
        std::array<float, 3> centre;
        float radius;
        bool shows;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 20.0f}, 0.5f, true},      // ahead on the ground
        {{0.0f, 2.2f, 150.0f}, 0.5f, true},     // far ahead on the level
        {{0.0f, 0.0f, -20.0f}, 3.0f, false},    // behind the eye
        {{0.0f, 0.0f, -6.5f}, 3.0f, true},      // behind, but reaching past the near plane
        {{60.0f, 0.0f, 10.0f}, 2.0f, false},    // far to the right
        {{-60.0f, 0.0f, 10.0f}, 2.0f, false},   // far to the left
        {{-60.0f, 0.0f, 10.0f}, 60.0f, true},   // a large one reaching in
        {{0.0f, 60.0f, 10.0f}, 2.0f, false},    // far above
        {{0.0f, 0.0f, 1000.0f}, 2.0f, false},   // past the far plane
        {{0.0f, 0.0f, 20.0f}, std::numeric_limits<float>::infinity(), true},
        {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 20.0f}, 1.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.maySee(c.centre, c.radius), c.shows)
            << c.centre[0] << ", " << c.centre[1] << ", " << c.centre[2] << " r " << c.radius;

    // Every point the projection puts on the target is kept, with any radius;
    // a sphere whose centre lies further off the target than its radius
    // allows (both sides, by a clear margin) is dropped.
    int kept = 0, dropped = 0;
    for (float x = -80.0f; x <= 80.0f; x += 2.5f)
        for (float y = -20.0f; y <= 40.0f; y += 2.5f)
            for (float z = -30.0f; z <= 160.0f; z += 5.0f) {
                const Projected p = project(view.eye(), {x, y, z}, aspect);
                if (p.w > 0.2f && std::abs(p.x) < p.w && std::abs(p.y) < p.w) {
                    EXPECT_TRUE(view.maySee({x, y, z}, 0.0f)) << x << ", " << y << ", " << z;
                    ++kept;
                } else if (p.w < -2.0f || std::abs(p.x) > p.w + 4.0f || std::abs(p.y) > p.w + 4.0f) {
                    EXPECT_FALSE(view.maySee({x, y, z}, 0.5f)) << x << ", " << y << ", " << z;
                    ++dropped;
                }
            }
    EXPECT_GT(kept, 100);
    EXPECT_GT(dropped, 100);
}

TEST(JourneyVisibility, InstanceSphereFollowsItsLargestAxis)
{
    EXPECT_FLOAT_EQ(instanceRadius(at(0, 0, 0, 3.0f), 2.0f), 6.0f);
    Instance stretched = at(1, 2, 3);
    stretched.transform[10] = 5.0f;   // z stretched five times
    EXPECT_FLOAT_EQ(instanceRadius(stretched, 1.0f), 5.0f);
    EXPECT_EQ(instanceCentre(stretched), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(std::isfinite(instanceRadius(at(0, 0, 0), std::numeric_limits<float>::infinity())));
}

TEST(JourneyVisibility, KeyMapKeepsCastersOverItsSquare)
{
    // The four shadowed journeys' render styles; the map is 90 across about (0, 0, 40).
    for (const int style : {4, 12, 13, 15}) {
        SCOPED_TRACE(style);
        EXPECT_TRUE(mayCastIntoKeyMap(style, {0.0f, 0.0f, 40.0f}, 0.5f));
        EXPECT_TRUE(mayCastIntoKeyMap(style, {10.0f, 3.0f, 20.0f}, 0.5f));
        EXPECT_FALSE(mayCastIntoKeyMap(style, {0.0f, 0.0f, 200.0f}, 2.0f));
        EXPECT_FALSE(mayCastIntoKeyMap(style, {-120.0f, 0.0f, 40.0f}, 2.0f));
        EXPECT_TRUE(mayCastIntoKeyMap(style, {-120.0f, 0.0f, 40.0f}, 100.0f));
        EXPECT_TRUE(mayCastIntoKeyMap(style, {0.0f, 0.0f, 200.0f}, std::numeric_limits<float>::infinity()));
    }
}

} // namespace
