// The volumetric sky: what it encodes and when (recording device), and what
// the integration leaves in the texture (Mesa's software rasteriser).

#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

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

using View = VolumetricSkyField::View;

// A camera looking along `forward` (turned by `roll` about it), `tanHalf` the
// tangent of half its height's angle.
View camera(float yaw, float pitch, float roll, float tanHalf, float aspect)
{
    const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    const float f[3] = {cp * sy, sp, cp * cy};
    const float r0[3] = {cy, 0.0f, -sy};
    const float u0[3] = {-sp * sy, cp, -sp * cy};
    const float cr = std::cos(roll), sr = std::sin(roll);
    View v;
    v.forward = {f[0], f[1], f[2], 0.0f};
    v.right = {cr * r0[0] + sr * u0[0], cr * r0[1] + sr * u0[1], cr * r0[2] + sr * u0[2], 0.0f};
    v.up = {-sr * r0[0] + cr * u0[0], -sr * r0[1] + cr * u0[1], -sr * r0[2] + cr * u0[2], 0.0f};
    v.tanHalfHeight = tanHalf;
    v.aspect = aspect;
    return v;
}

// The camera seen in a water plane: its rays' heights turned over.
View mirrored(View v)
{
    v.forward.y = -v.forward.y;
    v.right.y = -v.right.y;
    v.up.y = -v.up.y;
    return v;
}

// Every texel a smooth read of the field takes for a ray through any point of
// the views, as the readers lay out the field (azimuth across from +z, the
// elevation clamped to the upper sky), the columns beyond an edge both
// wrapped and clamped.
std::set<std::pair<int, int>> texelsRead(const std::vector<View>& views, int width, int height)
{
    std::set<std::pair<int, int>> read;
    constexpr int steps = 96;
    for (const View& v : views)
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j) {
                const float px = -1.0f + 2.0f * float(i) / steps, py = -1.0f + 2.0f * float(j) / steps;
                const float sx = px * v.tanHalfHeight * v.aspect, sy = py * v.tanHalfHeight;
                float d[3] = {v.forward.x + sx * v.right.x + sy * v.up.x, v.forward.y + sx * v.right.y + sy * v.up.y,
                              v.forward.z + sx * v.right.z + sy * v.up.z};
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                float azimuth = std::atan2(d[0], d[2]);
                if (azimuth < 0.0f) azimuth += 6.2831853f;
                const float across = azimuth / 6.2831853f * float(width) - 0.5f;
                const float down =
                    (1.0f - std::asin(std::clamp(d[1] / length, 0.0f, 1.0f)) / 1.5707963f) * float(height) - 0.5f;
                const int column = int(std::floor(across)), row = int(std::floor(down));
                for (int dy = -1; dy <= 2; ++dy)
                    for (int dx = -1; dx <= 2; ++dx) {
                        const int y = std::clamp(row + dy, 0, height - 1);
                        read.insert({((column + dx) % width + width) % width, y});
                        read.insert({std::clamp(column + dx, 0, width - 1), y});
                    }
            }
    return read;
}

// The window a set of cameras reads: each texel any of their rays can read is
// in it, wherever they look (across the azimuth's seam, at a pole, rolled, in
// the water's mirror), and for a level camera it is a small part of the sky.
TEST(VolumetricSkyField, WindowsHoldEveryTexelTheViewsRead)
{
    constexpr uint32_t width = 384, height = 128;
    struct Case {
        const char* name;
        std::vector<View> views;
        double mostOfTheSky;   // the largest share of the texels the window may hold
    };
    const float wide = 16.0f / 9.0f;
    const View level = camera(0.0f, -0.07f, 0.0f, 1.0f / 1.45f, wide);
    const Case cases[] = {
        {"a level camera across the seam", {level}, 0.16},
        {"a level camera facing away from the seam", {camera(3.14159f, -0.07f, 0.0f, 1.0f / 1.45f, wide)}, 0.16},
        {"a camera just short of the zenith", {camera(1.0f, 1.05f, 0.0f, 0.58f, wide)}, 1.0},
        {"a camera holding the zenith", {camera(0.3f, 1.5f, 0.0f, 0.58f, wide)}, 1.0},
        {"a camera looking straight down", {camera(0.3f, -1.5f, 0.0f, 0.58f, wide)}, 1.0},
        {"a rolled camera", {camera(-2.0f, 0.4f, 0.7f, 0.52f, wide)}, 0.5},
        {"a tall narrow camera", {camera(4.5f, 0.2f, 0.0f, 0.3f, 0.5f)}, 0.2},
        {"a camera and its mirror in the water",
         {camera(0.8f, -0.25f, 0.0f, 0.58f, wide), mirrored(camera(0.8f, -0.25f, 0.0f, 0.58f, wide))},
         0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = VolumetricSkyField::windowFor(c.views, width, height);
        ASSERT_GT(window.width, 0u);
        ASSERT_LE(window.width, width);
        ASSERT_LE(window.y + window.height, height);
        for (const auto& [x, y] : texelsRead(c.views, int(width), int(height)))
            ASSERT_TRUE(window.covers({uint32_t(x), uint32_t(y), 1, 1}, width)) << "texel " << x << ", " << y;
        EXPECT_LE(double(window.width) * window.height, c.mostOfTheSky * width * height);
    }
    const auto whole = VolumetricSkyField::windowFor({}, width, height);
    EXPECT_EQ(whole, (VolumetricSkyField::Window{0, 0, width, height}));

    // Containment across the seam.
    const VolumetricSkyField::Window seam{380, 10, 20, 5};
    EXPECT_TRUE(seam.covers({2, 11, 10, 3}, width));
    EXPECT_TRUE(seam.covers({383, 10, 2, 5}, width));
    EXPECT_FALSE(seam.covers({10, 11, 10, 3}, width));
    EXPECT_FALSE(seam.covers({382, 9, 2, 2}, width));
}

// With the same inputs, a camera that turns to sky the last pass did not
// integrate has that part integrated, and only then.
TEST(VolumetricSkyField, ACameraTurningToNewSkyIntegratesIt)
{
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue();
    VolumetricSkyField sky(device, VisualQualityTier::economy, true);
    const Float4 origin{0, 2.2f, 40, 0}, sun{-0.45f, 0.8f, -0.35f, 0};
    const auto frame = [&](float yaw) {
        const View view = camera(yaw, 0.0f, 0.0f, 0.58f, 16.0f / 9.0f);
        auto buffer = queue->makeCommandBuffer();
        sky.encode(true, *buffer, origin, 2.0f, sun, std::span(&view, 1));
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(5));
    };
    frame(0.0f);
    EXPECT_EQ(skyPasses(device), 1u);
    const auto first = sky.integrated();
    EXPECT_LT(first.width, 384u / 2);
    frame(0.0f);
    EXPECT_EQ(skyPasses(device), 1u);
    frame(2.0f);   // the same inputs, another part of the sky
    EXPECT_EQ(skyPasses(device), 2u);
    EXPECT_NE(sky.integrated(), first);
    // The pass covers the window only: its groups, not the texture's (at the
    // group size the kernel declares).
    const auto passes = device.passes();
    const auto& last = passes.back();
    const auto window = sky.integrated();
    std::set<std::string> expected;
    for (const uint32_t group : {8u, 16u})
        expected.insert("dispatch " + std::to_string(gpu::ComputeCommandEncoder::threadgroupCount(window.width, group)) +
                        "x" + std::to_string(gpu::ComputeCommandEncoder::threadgroupCount(window.height, group)) + "x1");
    EXPECT_TRUE(std::any_of(last.commands.begin(), last.commands.end(),
                            [&](const std::string& c) { return expected.count(c) > 0; }));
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

// A window's texels are what integrating the whole texture gives there, and
// the rest keep what the last pass left.
TEST(VolumetricSkyField, AWindowIntegratesWhatTheWholeWouldAndLeavesTheRest)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto queue = device->makeCommandQueue();
    const Float4 sun{-0.45f, 0.8f, -0.35f, 0};
    const auto integrate = [&](VolumetricSkyField& sky, float z, std::span<const View> views) {
        auto buffer = queue->makeCommandBuffer();
        sky.encode(true, *buffer, {0, 2.2f, z, 0}, 12.0f, sun, views);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(30));
        return halves(*device, *sky.texture());
    };
    VolumetricSkyField whole(*device, VisualQualityTier::economy, true);
    VolumetricSkyField windowed(*device, VisualQualityTier::economy, true);
    const auto wholeAfter = integrate(whole, 35.0f, {});
    const auto before = integrate(windowed, 30.0f, {});
    const View view = camera(-0.4f, 0.1f, 0.0f, 0.58f, 16.0f / 9.0f);   // across the seam
    const auto after = integrate(windowed, 35.0f, std::span(&view, 1));
    const auto window = windowed.integrated();
    ASSERT_LT(window.width, 384u);
    size_t inside = 0, changedOutside = 0;
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 384; ++x) {
            const size_t at = (size_t(y) * 384 + x) * 4;
            const bool in = window.covers({x, y, 1, 1}, 384);
            for (size_t c = 0; c < 4; ++c) {
                if (in)
                    ASSERT_EQ(after[at + c], wholeAfter[at + c]) << x << ", " << y;
                else
                    changedOutside += after[at + c] != before[at + c];
            }
            inside += in;
        }
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(changedOutside, 0u);
    EXPECT_NE(before, wholeAfter) << "the journey moved the clouds";
}

} // namespace
