// The volumetric sky: what it encodes and when (recording device), and what
// the integration leaves in the texture (Mesa's software rasteriser).

#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace velorama;

namespace {

size_t skyPasses(const gpu::RecordingDevice& device)
{
    size_t n = 0;
    for (const auto& pass : device.passes()) n += pass.label == "Integrate cloud depth and sunlight";
    return n;
}

TEST(VolumetricSkyField, EncodesOnlyWhatChanged)
{
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue();

    // Sizes and samples by tier; a disabled field is one zero texel that never encodes.
    struct Case {
        VisualQualityTier quality;
        uint32_t width, height;
        float samples;
    };
    for (const Case c : {Case{VisualQualityTier::ultra, 768, 256, 32}, Case{VisualQualityTier::high, 640, 213, 26},
                         Case{VisualQualityTier::standard, 384, 128, 18}, Case{VisualQualityTier::economy, 384, 128, 18}}) {
        const VolumetricSkyField sky(device, c.quality, true);
        EXPECT_EQ(sky.texture()->width(), c.width);
        EXPECT_EQ(sky.texture()->height(), c.height);
        EXPECT_EQ(sky.samples(), c.samples);
        EXPECT_EQ(sky.texture()->label(), "World-space volumetric clouds");
        EXPECT_EQ(sky.texture()->pixelFormat(), gpu::PixelFormat::rgba16Float);
    }
    VolumetricSkyField off(device, VisualQualityTier::ultra, false);
    EXPECT_EQ(off.texture()->width(), 1u);
    EXPECT_EQ(off.texture()->height(), 1u);
    {
        auto buffer = queue->makeCommandBuffer();
        off.encode(true, *buffer, {0, 2.2f, 10, 0}, 3.0f, {-0.45f, 0.8f, -0.35f, 0});
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(5));
    }
    EXPECT_EQ(skyPasses(device), 0u);
    EXPECT_FALSE(off.previous());

    VolumetricSkyField sky(device, VisualQualityTier::economy, true);
    const auto frame = [&](float time, Float4 origin, Float4 sun, bool mode = true) {
        auto buffer = queue->makeCommandBuffer();
        sky.encode(mode, *buffer, origin, time, sun);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(5));
    };
    const Float4 origin{0, 2.2f, 40, 0}, sun{-0.45f, 0.8f, -0.35f, 0};
    frame(1.001f, origin, sun);
    frame(1.02f, origin, sun);   // the same 1/30 s
    EXPECT_EQ(skyPasses(device), 1u);
    frame(1.04f, origin, sun);   // the next one
    EXPECT_EQ(skyPasses(device), 2u);
    frame(1.04f, {0, 2.2f, 40.5f, 0}, sun);   // the journey moved
    EXPECT_EQ(skyPasses(device), 3u);
    frame(1.04f, {0, 2.2f, 40.5f, 7}, Float4{-0.9f, 1.6f, -0.7f, 5});   // same direction, other w lanes
    EXPECT_EQ(skyPasses(device), 3u);
    frame(1.04f, {0, 2.2f, 40.5f, 0}, sun, false);   // the mode changes the sun lane's w
    EXPECT_EQ(skyPasses(device), 4u);

    // The pass: one image, 64 bytes, whole 8 x 8 groups over the texture.
    const auto passes = device.passes();
    const auto& pass = passes.back();
    EXPECT_EQ(pass.dispatches, 1u);
    EXPECT_EQ(std::count_if(pass.commands.begin(), pass.commands.end(),
                            [](const std::string& c) { return c.rfind("dispatch ", 0) == 0; }),
              1);
    bool bytes = false;
    for (const auto& b : pass.bindings) bytes = bytes || (b.kind == "bytes" && b.index == 0 && b.resource == "64");
    EXPECT_TRUE(bytes);

    // The uniforms: time floored to 1/30 s, the sun normalised over x, y, z.
    const auto u = sky.makeUniforms(true, {1, 2, 3, 9}, 1.05f, {0, 3, 4, 8});
    EXPECT_EQ(u.originTime, (Float4{1, 2, 3, std::floor(1.05f * 30.0f) / 30.0f}));
    EXPECT_FLOAT_EQ(u.sunMode.y, 0.6f);
    EXPECT_FLOAT_EQ(u.sunMode.z, 0.8f);
    EXPECT_EQ(u.sunMode.w, 0.0f);
    EXPECT_EQ(u.layer, (Float4{48, 27, 0.46f, 18}));
    EXPECT_EQ(u.illumination, (Float4{1.0f, 0.94f, 0.82f, 0.28f}));
    const auto heavy = sky.makeUniforms(false, {}, 0.0f, {0, 0, 0, 1});
    EXPECT_EQ(heavy.sunMode, (Float4{0, 0, 0, 1}));   // no direction: no NaN
    EXPECT_EQ(heavy.layer.z, 0.52f);
    EXPECT_EQ(heavy.illumination, (Float4{0.22f, 0.32f, 0.5f, 0.16f}));
}

std::vector<float> halves(gpu::Device& device, const gpu::Texture& texture)
{
    const auto bytes = device.readPixels(texture);
    return velorama::testing::halfValues(bytes);
}

TEST(VolumetricSkyField, IntegratesCloudsThatFollowTheSun)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto queue = device->makeCommandQueue();

    VolumetricSkyField off(*device, VisualQualityTier::economy, false);
    EXPECT_EQ(halves(*device, *off.texture()), std::vector<float>(4, 0.0f));

    const auto integrate = [&](VolumetricSkyField& sky, Float4 sun) {
        auto buffer = queue->makeCommandBuffer();
        sky.encode(true, *buffer, {0, 2.2f, 30, 0}, 12.0f, sun);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(30));
        return halves(*device, *sky.texture());
    };
    VolumetricSkyField a(*device, VisualQualityTier::economy, true);
    VolumetricSkyField b(*device, VisualQualityTier::economy, true);
    const auto low = integrate(a, {-0.45f, 0.8f, -0.35f, 0});
    const auto high = integrate(b, {0.6f, 0.3f, 0.7f, 0});
    ASSERT_EQ(low.size(), size_t(384 * 128 * 4));

    float minAlpha = 1e9f, maxAlpha = -1e9f, minRed = 1e9f, maxRed = -1e9f, difference = 0.0f;
    for (size_t i = 0; i < low.size(); ++i) {
        ASSERT_TRUE(std::isfinite(low[i])) << i;
        ASSERT_TRUE(std::isfinite(high[i])) << i;
        difference += std::fabs(low[i] - high[i]);
        if (i % 4 == 3) {
            minAlpha = std::min(minAlpha, low[i]);
            maxAlpha = std::max(maxAlpha, low[i]);
        } else if (i % 4 == 0) {
            minRed = std::min(minRed, low[i]);
            maxRed = std::max(maxRed, low[i]);
        }
    }
    EXPECT_GE(minAlpha, 0.0f);
    EXPECT_LE(maxAlpha, 1.0f);
    EXPECT_GT(maxAlpha - minAlpha, 0.2f) << "clouds and gaps";
    EXPECT_GT(maxRed - minRed, 0.1f) << "lit and shaded";
    EXPECT_GT(difference / float(low.size()), 0.005f) << "the light follows the sun";
}

} // namespace
