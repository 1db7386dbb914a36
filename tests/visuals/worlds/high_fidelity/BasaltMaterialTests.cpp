// The basalt material: its tiling noises, the crack pattern, the mip chain
// and the two textures.

#include "visuals/worlds/high_fidelity/BasaltMaterial.h"

#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velorama;

namespace {

// The lattice value of cell (i, j) as the material defines it, written out here on its own.
float latticeValue(uint32_t seed, uint32_t i, uint32_t j)
{
    uint32_t h = seed * 0xC2B2AE3Du + i * 0x9E3779B1u + j * 0x85EBCA77u;
    h = (h ^ (h >> 16)) * 0x7FEB352Du;
    h = (h ^ (h >> 15)) * 0x846CA68Bu;
    return float((h & 0xFFFFFFu) ^ (h >> 16)) / 16777216.0f;
}

TEST(BasaltMaterial, NoisesTileAndStayInRange)
{
    for (const uint32_t seed : {46161u, 1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(tiledValueNoise(7, seed, 0.0f, 0.0f), latticeValue(seed, 0, 0));
        EXPECT_NEAR(tiledValueNoise(7, seed, 3.0f / 7.0f, 5.0f / 7.0f), latticeValue(seed, 3, 5), 1e-6f);
        for (const float u : {0.013f, 0.37f, 0.999f})
            for (const float v : {0.0f, 0.61f}) {
                const float n = tiledValueNoise(19, seed, u, v);
                EXPECT_NEAR(tiledValueNoise(19, seed, u + 1.0f, v), n, 1e-5f);
                EXPECT_NEAR(tiledValueNoise(19, seed, u, v - 1.0f), n, 1e-5f);
                EXPECT_GE(n, 0.0f);
                EXPECT_LE(n, 1.0f);
                const float crack = basaltCrackMask(23, seed, u, v);
                EXPECT_NEAR(basaltCrackMask(23, seed, u + 1.0f, v), crack, 1e-4f);
                EXPECT_GE(crack, 0.0f);
                EXPECT_LE(crack, 1.0f);
            }
    }
    // The cracks are thin lines: most of the plane is inside a cell.
    int border = 0, inside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float c = basaltCrackMask(23, 51825, float(x) / 64.0f, float(y) / 64.0f);
            border += c > 0.99f;
            inside += c < 0.01f;
        }
    EXPECT_GT(border, 20);
    EXPECT_GT(inside, 64 * 64 / 2);
}

TEST(BasaltMaterial, MipChainAndTextures)
{
    const auto levels = makeBasaltMaterialLevels();
    ASSERT_EQ(levels.size(), 9u);
    EXPECT_EQ(levels[0].size(), 256u * 256u);
    EXPECT_EQ(levels[8].size(), 1u);
    EXPECT_EQ(makeBasaltMaterialLevels(), levels);   // the same bytes every time

    // Level 1 texels are the integer means of their 2 x 2 blocks.
    const auto& top = levels[0];
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{127, 127}, std::pair{64, 3}})
        for (size_t c = 0; c < 4; ++c) {
            const uint32_t sum = top[size_t(2 * y) * 256 + 2 * x][c] + top[size_t(2 * y) * 256 + 2 * x + 1][c] +
                                 top[size_t(2 * y + 1) * 256 + 2 * x][c] + top[size_t(2 * y + 1) * 256 + 2 * x + 1][c];
            EXPECT_EQ(levels[1][size_t(y) * 128 + x][c], sum >> 2);
        }
    // Red is the albedo of the public noises at the texel.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{255, 17}, std::pair{90, 201}}) {
        const float u = float(x) / 256.0f, v = float(y) / 256.0f;
        const float albedo = std::clamp(0.58f * tiledValueNoise(7, 46161, u, v) + 0.3f * tiledValueNoise(19, 20903, u, v) +
                                            0.12f * tiledValueNoise(53, 43283, u, v),
                                        0.0f, 1.0f);
        EXPECT_EQ(top[size_t(y) * 256 + x][0], uint8_t(albedo * 255.0f)) << x << " " << y;
    }
    // Albedo varies, cracks show, and the slopes sit around the middle.
    int minAlbedo = 255, maxAlbedo = 0, masked = 0;
    double slope = 0;
    for (const auto& t : top) {
        minAlbedo = std::min<int>(minAlbedo, t[0]);
        maxAlbedo = std::max<int>(maxAlbedo, t[0]);
        masked += t[1] > 40;
        slope += t[2];
    }
    EXPECT_GT(maxAlbedo - minAlbedo, 60);
    EXPECT_GT(masked, 100);
    EXPECT_NEAR(slope / double(top.size()), 127.0, 6.0);

    gpu::RecordingDevice device;
    const auto authored = makeBasaltMaterialTexture(device, true);
    EXPECT_EQ(authored->width(), 256u);
    EXPECT_EQ(authored->descriptor().mipmapLevelCount, 9u);
    EXPECT_EQ(authored->label(), "Basalt authored material");
    EXPECT_EQ(authored->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
    const auto neutral = makeBasaltMaterialTexture(device, false);
    EXPECT_EQ(neutral->width(), 1u);
    EXPECT_EQ(neutral->descriptor().mipmapLevelCount, 1u);
    EXPECT_EQ(neutral->label(), "Basalt neutral material");
}

} // namespace
