#include "visuals/framework/TerrainFeature.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

// Expected values were worked out separately from the hashing rules, not from this code.
TEST(TerrainFeature, HashedFeaturesAndTheNearestOne)
{
    const TerrainFeature origin = terrainFeature(0, 0);
    EXPECT_NEAR(origin.x, 18.951f, 1e-3f);
    EXPECT_NEAR(origin.y, 6.348f, 1e-3f);
    EXPECT_NEAR(origin.radius, 9.166f, 1e-3f);
    EXPECT_NEAR(origin.value, 0.33324f, 1e-3f);

    const TerrainFeature f = terrainFeature(1, -1);
    EXPECT_NEAR(f.x, 47.232f, 1e-3f);
    EXPECT_NEAR(f.y, -21.147f, 1e-3f);
    EXPECT_NEAR(f.radius, 8.380f, 1e-3f);
    EXPECT_NEAR(f.value, 0.23505f, 1e-3f);

    const NearestTerrainFeature nearest = nearestTerrainFeature({45.5f, -12.25f});
    EXPECT_EQ(nearest.feature, f);
    EXPECT_NEAR(nearest.squaredDistance, 82.152f, 1e-3f);

    // Every feature stays in the middle 65 % of its own cell.
    for (int32_t cx : {-1000, -3, -1, 0, 1, 2, 999}) {
        for (int32_t cy : {-5, 0, 7}) {
            const TerrainFeature g = terrainFeature(cx, cy);
            EXPECT_GE(g.x / 30.0 - cx, 0.175 - 1e-3);
            EXPECT_LE(g.x / 30.0 - cx, 0.825 + 1e-3);
            EXPECT_GE(g.y / 30.0 - cy, 0.175 - 1e-3);
            EXPECT_LE(g.y / 30.0 - cy, 0.825 + 1e-3);
            EXPECT_GE(g.radius, 6.5f);
            EXPECT_LE(g.radius, 14.5f);
        }
    }

    // The point's own cell (floor, so x = 30 is cell 1 and -0.5 is cell -1) always
    // has the true nearest feature among its 3 × 3 neighbours: compare with a
    // search of the whole neighbourhood, borders and negative positions included.
    for (float x = -97.5f; x <= 97.5f; x += 7.5f) {
        for (float y = -97.5f; y <= 97.5f; y += 7.5f) {
            float best = INFINITY;
            for (int32_t cy = -5; cy <= 5; ++cy)
                for (int32_t cx = -5; cx <= 5; ++cx) {
                    const TerrainFeature g = terrainFeature(cx, cy);
                    best = std::min(best, (x - g.x) * (x - g.x) + (y - g.y) * (y - g.y));
                }
            EXPECT_EQ(nearestTerrainFeature({x, y}).squaredDistance, best) << x << ", " << y;
        }
    }
}

TEST(TerrainFeature, RunRouteSwaysAndBends)
{
    const auto sway = [](float d) { return std::sin(d * 0.0055f) * 8.0f; };
    EXPECT_EQ(rocheRunRouteOffset(0.0f), 0.0f);
    EXPECT_NEAR(rocheRunRouteOffset(50.0f), sway(50.0f), 1e-5f);     // first 18 % of the segment
    EXPECT_NEAR(rocheRunRouteOffset(300.0f), sway(300.0f), 1e-5f);   // last 16 %
    EXPECT_NEAR(rocheRunRouteOffset(170.0f), 13.315f, 1e-3f);        // fully bent towards the feature
    EXPECT_NEAR(rocheRunRouteOffset(340.0f + 50.0f), sway(390.0f), 1e-5f);
}

TEST(TerrainFeature, StrandPoints)
{
    const Float3 base{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(strandPoint(0, base, 0.5f, 2.0f, 0.3f, 7), base);
    const Float3 top = strandPoint(31, base, 0.5f, 2.0f, 0.3f, 7);
    EXPECT_NEAR(top.x, 2.9374f, 1e-3f);
    EXPECT_NEAR(top.y, 13.51f, 0.03f);   // the hashed height, in 32-bit floats
    EXPECT_NEAR(top.z, 3.6315f, 1e-3f);
    // Height grows linearly in the index whatever the seed: 7–12 units at full height.
    for (int64_t seed : {0, 1, 99, -4}) {
        const float full = (strandPoint(16, {}, 0.0f, 0.0f, 0.0f, seed).y) * 2.0f;
        EXPECT_GE(full, 7.0f);
        EXPECT_LE(full, 12.0f);
        EXPECT_NEAR(strandPoint(31, {}, 0.0f, 0.0f, 0.0f, seed).y, full * 31.0f / 32.0f, 1e-4f);
    }
}

} // namespace
