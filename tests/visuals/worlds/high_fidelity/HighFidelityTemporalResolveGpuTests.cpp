// The temporal resolve on the GPU against the neighbourhood it is defined by:
// each pixel and its four edge neighbours (clamped at the picture's edges)
// bound the history and sharpen the scene. The shader reads only the far
// neighbour on each axis and takes the near one from its 2 x 2 block, so
// pictures of odd and even sizes, and of a single pixel, must still give
// every pixel the clamp and the sharpening of its own cross.

#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace velorama {
namespace {

using Rgb = std::array<float, 3>;

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(int x, int y) const
    {
        return pixels[size_t(std::clamp(y, 0, height - 1)) * size_t(width) + size_t(std::clamp(x, 0, width - 1))];
    }
};

// Dark texels with scattered bright spikes, as half floats hold them.
Picture randomPicture(int width, int height, uint32_t seed)
{
    Picture p{width, height, std::vector<Rgb>(size_t(width) * size_t(height))};
    uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (auto& pixel : p.pixels) {
        const float spike = next() < 0.1f ? 12.0f : 1.0f;
        for (float& c : pixel) c = testing::halfToFloat(testing::floatToHalf(next() * spike));
    }
    return p;
}

std::shared_ptr<gpu::Texture> upload(gpu::Device& device, const Picture& p, uint32_t usage)
{
    auto texture = device.makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, uint32_t(p.width), uint32_t(p.height), usage));
    std::vector<uint16_t> halves;
    for (const Rgb& pixel : p.pixels)
        halves.insert(halves.end(), {testing::floatToHalf(pixel[0]), testing::floatToHalf(pixel[1]),
                                     testing::floatToHalf(pixel[2]), testing::floatToHalf(1.0f)});
    device.replaceRegion(*texture, {{0, 0, 0}, {uint32_t(p.width), uint32_t(p.height), 1}}, 0, halves.data(),
                         size_t(p.width) * 8);
    return texture;
}

// The shipped resolve `fragment` behind the full-screen triangle, drawing into `formats`; none when a function is missing.
std::shared_ptr<gpu::RenderPipelineState> resolvePipeline(gpu::Device& device, const char* fragment,
                                                          const std::vector<gpu::PixelFormat>& formats)
{
    gpu::ShaderLibrary library(device.registryID(), std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders");
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library.makeFunction("vrama_hf_fullscreen_vertex");
    descriptor.fragmentFunction = library.makeFunction(fragment);
    if (!descriptor.vertexFunction || !descriptor.fragmentFunction) return nullptr;
    for (size_t i = 0; i < formats.size(); ++i) descriptor.colorAttachments[i].pixelFormat = formats[i];
    return device.makeRenderPipelineState(descriptor);
}

// One full-screen resolve into `pass` with textures 0 to 3 bound; false when the GPU did not finish.
bool resolveOnce(gpu::CommandQueue& queue, const gpu::RenderPassDescriptor& pass,
                 const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                 const std::array<std::shared_ptr<gpu::Texture>, 4>& textures,
                 const HighFidelityUniforms& uniforms)
{
    auto commands = queue.makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass, "resolve");
    encoder.setRenderPipelineState(pipeline);
    for (size_t i = 0; i < textures.size(); ++i) encoder.setTexture(textures[i], uint32_t(i));
    encoder.setBytes(&uniforms, sizeof uniforms, 0);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    commands->commit();
    return commands->waitUntilCompleted(20);
}

// The resolve as defined, with the history valid and nothing reactive: the
// scene at the pixel, sharpened against the mean of its neighbourhood, takes
// the history clamped to that neighbourhood's bounds by lane 10 y.
Rgb resolveAround(const Rgb& centre, const Rgb& low, const Rgb& high, const Rgb& mean, const Rgb& history,
                  const Float4& glowResolve)
{
    const float keep = std::clamp(glowResolve.y, 0.0f, 0.95f);
    Rgb out{};
    for (size_t c = 0; c < 3; ++c) {
        const float sharpened = std::max(centre[c] + (centre[c] - mean[c]) * glowResolve.z, 0.0f);
        const float held = std::clamp(history[c], low[c], high[c]);
        out[c] = sharpened + (held - sharpened) * keep + (high[c] - low[c]) * glowResolve.w * 0.1f;
    }
    const float peak = std::max({out[0], out[1], out[2]});
    for (float& c : out) c /= 1.0f + 0.15f * peak;
    return out;
}

// Bounds and mean of a neighbourhood, channel by channel.
template <size_t N>
void bounds(const std::array<Rgb, N>& around, Rgb& low, Rgb& high, Rgb& mean)
{
    low = high = around[0];
    mean = {};
    for (const Rgb& n : around)
        for (size_t c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], n[c]);
            high[c] = std::max(high[c], n[c]);
            mean[c] += n[c] / float(N);
        }
}

// At full size: the pixel's cross of itself and its four edge neighbours.
Rgb expectedResolve(const Picture& scene, const Picture& history, int x, int y, const Float4& glowResolve)
{
    const std::array<Rgb, 5> cross = {scene.at(x, y), scene.at(x - 1, y), scene.at(x + 1, y), scene.at(x, y - 1),
                                      scene.at(x, y + 1)};
    Rgb low, high, mean;
    bounds(cross, low, high, mean);
    return resolveAround(cross[0], low, high, mean, history.at(x, y), glowResolve);
}

// The economy resolves a reduced scene at its own size and brings the
// resolved picture up to the target: each pixel filters it from the 2 x 2
// texels about the pixel's centre, clamped at the edges.
Rgb expectedUpsampled(const Picture& resolved, float u, float v)
{
    const float gx = u * float(resolved.width) - 0.5f, gy = v * float(resolved.height) - 0.5f;
    const int x = int(std::floor(gx)), y = int(std::floor(gy));
    const float fx = gx - float(x), fy = gy - float(y);
    Rgb out{};
    for (size_t c = 0; c < 3; ++c) {
        const float top = resolved.at(x, y)[c] + (resolved.at(x + 1, y)[c] - resolved.at(x, y)[c]) * fx;
        const float bottom =
            resolved.at(x, y + 1)[c] + (resolved.at(x + 1, y + 1)[c] - resolved.at(x, y + 1)[c]) * fx;
        out[c] = top + (bottom - top) * fy;
    }
    return out;
}

// The lanes the resolve tests draw with: the history valid and kept, sharpened, with a glow.
HighFidelityUniforms resolveUniforms()
{
    HighFidelityUniforms uniforms;
    uniforms.view = {1.0f, 1.0f, 8.0f, 1.0f};
    uniforms.glowResolve = {1.0f, 0.6f, 0.45f, 0.4f};
    return uniforms;
}

// `scene` and `history` resolved by `fragment` into a width x height
// target, read back as rgb floats; empty when the pipeline or the GPU failed.
std::vector<float> resolvePicture(gpu::Device& device, const char* fragment, const Picture& scene,
                                  const Picture& history, int width, int height)
{
    auto pipeline = resolvePipeline(device, fragment, {gpu::PixelFormat::rgba16Float});
    if (!pipeline) return {};
    auto queue = device.makeCommandQueue("temporal resolve");
    auto sceneTexture = upload(device, scene, gpu::textureUsageShaderRead);
    auto historyTexture = upload(device, history, gpu::textureUsageShaderRead);
    auto target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, uint32_t(width), uint32_t(height),
        gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    if (!resolveOnce(*queue, pass, pipeline, {sceneTexture, historyTexture, sceneTexture, historyTexture},
                     resolveUniforms()))
        return {};
    return testing::rgbOfHalfPixels(device.readPixels(*target), size_t(width) * size_t(height));
}

bool near(float got, float expected) { return std::abs(got - expected) <= 2e-3f + 2e-3f * std::abs(expected); }

// Both resolves of a scene without geometry: the one that takes the history
// by lane 10 y, and the economy's, which keeps none of it, whatever history
// is bound and however much the lanes (drawn with 0.6 here) would keep.
TEST(HighFidelityTemporalResolveGpu, EveryPixelIsResolvedAgainstItsOwnCross)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);

    struct Resolve {
        const char* function;
        float kept;   // the history's weight it resolves with
    };
    struct Size {
        int width, height;
    };
    for (const Resolve resolve : {Resolve{"vrama_hf_temporal_resolve", resolveUniforms().glowResolve.y},
                                  Resolve{"vrama_hf_temporal_resolve_economy", 0.0f}}) {
        Float4 glowResolve = resolveUniforms().glowResolve;
        glowResolve.y = resolve.kept;
        // Odd sides leave a last row and column whose block partners lie outside the picture.
        for (const Size size : {Size{37, 23}, Size{32, 18}, Size{1, 1}, Size{2, 5}}) {
            SCOPED_TRACE(std::string(resolve.function) + " " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            const Picture scene = randomPicture(size.width, size.height, 7u + uint32_t(size.width));
            const Picture history = randomPicture(size.width, size.height, 91u + uint32_t(size.height));
            const auto read = resolvePicture(*device, resolve.function, scene, history, size.width, size.height);
            ASSERT_EQ(read.size(), scene.pixels.size() * 3);
            int wrong = 0;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    const Rgb expected = expectedResolve(scene, history, x, y, glowResolve);
                    for (size_t c = 0; c < 3; ++c) {
                        const float got = read[(size_t(y) * size_t(size.width) + size_t(x)) * 3 + c];
                        if (!near(got, expected[c]) && ++wrong <= 5)
                            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << got
                                          << ", expected " << expected[c];
                    }
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(HighFidelityTemporalResolveGpu, TheUpsampleFiltersTheReducedResolvedPictureUpToTheTarget)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);

    struct Sizes {
        int sceneWidth, sceneHeight, width, height;
    };
    // Halves of even and odd targets (rounded up), a single texel, and the economy's own 640 x 360 under 1280 x 720.
    for (const Sizes size : {Sizes{16, 9, 32, 18}, Sizes{19, 12, 37, 23}, Sizes{1, 1, 1, 1}, Sizes{1, 3, 2, 5},
                             Sizes{640, 360, 1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const Picture resolved = randomPicture(size.sceneWidth, size.sceneHeight, 5u + uint32_t(size.width));
        const auto read =
            resolvePicture(*device, "vrama_hf_temporal_resolve_upsample", resolved, resolved, size.width, size.height);
        ASSERT_EQ(read.size(), size_t(size.width) * size_t(size.height) * 3);
        int wrong = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const float* got = &read[(size_t(y) * size_t(size.width) + size_t(x)) * 3];
                const Rgb expected = expectedUpsampled(resolved, (float(x) + 0.5f) / float(size.width),
                                                       (float(y) + 0.5f) / float(size.height));
                if ((!near(got[0], expected[0]) || !near(got[1], expected[1]) || !near(got[2], expected[2])) &&
                    ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[0] << ", " << got[1] << ", " << got[2]
                                  << ", expected " << expected[0] << ", " << expected[1] << ", " << expected[2];
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The geometry resolve hands the output each pixel's depth and motion as
// the scene drew them, and its reactive mask: the scene's own, or full where
// the history's depth there differs; geometry that is not a number goes out
// as far, still and reactive.
TEST(HighFidelityTemporalResolveGpu, TheGeometryResolveWritesTheExportedDepthMotionAndMask)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    const std::vector<gpu::PixelFormat> formats = {gpu::PixelFormat::rgba16Float, gpu::PixelFormat::r32Float,
                                                   gpu::PixelFormat::rg16Float, gpu::PixelFormat::r8Unorm};
    auto pipeline = resolvePipeline(*device, "vrama_hf_temporal_resolve_geometry", formats);
    ASSERT_TRUE(pipeline);

    // Depth, motion and the scene's reactive value per pixel; the history's depth is 1 everywhere.
    struct Texel {
        float depth, motionX, motionY, reactive, expectedReactive;
    };
    const float nan = std::nanf("");
    const std::vector<Texel> texels = {
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},     {1.0f, 0.01f, -0.02f, 0.3f, 0.3f}, {0.5f, 0.0f, 0.0f, 0.0f, 1.0f},
        {0.97f, 0.0f, 0.0f, 0.0f, 0.043f},  {0.25f, -0.5f, 0.25f, 0.2f, 1.0f}, {nan, 0.1f, 0.1f, 0.0f, 1.0f},
        {1.0f, 0.0f, 0.0f, 1.0f, 1.0f},     {0.99f, 0.125f, 0.0f, 0.6f, 0.6f},
    };
    const int width = 4, height = 2;
    std::vector<uint16_t> geometry, history;
    for (const Texel& t : texels) {
        geometry.insert(geometry.end(), {testing::floatToHalf(t.depth), testing::floatToHalf(t.motionX),
                                         testing::floatToHalf(t.motionY), testing::floatToHalf(t.reactive)});
        history.insert(history.end(), {testing::floatToHalf(0.2f), testing::floatToHalf(0.2f),
                                       testing::floatToHalf(0.2f), testing::floatToHalf(1.0f)});
    }
    geometry[5 * 4] = 0x7e00;   // a half-float NaN, whatever the conversion makes of one
    const auto texture = [&](const std::vector<uint16_t>& halves) {
        auto t = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height,
                                                                        gpu::textureUsageShaderRead));
        device->replaceRegion(*t, {{0, 0, 0}, {uint32_t(width), uint32_t(height), 1}}, 0, halves.data(), size_t(width) * 8);
        return t;
    };
    auto geometryTexture = texture(geometry);
    auto historyTexture = texture(history);
    gpu::RenderPassDescriptor pass;
    std::shared_ptr<gpu::Texture> targets[4];
    for (size_t i = 0; i < 4; ++i) {
        targets[i] = device->makeTexture(gpu::TextureDescriptor::texture2D(
            formats[i], width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        pass.colorAttachments[i].texture = targets[i];
        pass.colorAttachments[i].loadAction = gpu::LoadAction::dontCare;
        pass.colorAttachments[i].storeAction = gpu::StoreAction::store;
    }
    auto queue = device->makeCommandQueue("geometry resolve");
    ASSERT_TRUE(resolveOnce(*queue, pass, pipeline, {historyTexture, historyTexture, geometryTexture, historyTexture},
                            resolveUniforms()));

    const auto depthBytes = device->readPixels(*targets[1]);
    const auto motion = testing::halfValues(device->readPixels(*targets[2]));
    const auto mask = device->readPixels(*targets[3]);
    ASSERT_EQ(depthBytes.size(), texels.size() * 4);
    ASSERT_EQ(motion.size(), texels.size() * 2);
    ASSERT_EQ(mask.size(), texels.size());
    for (size_t i = 0; i < texels.size(); ++i) {
        SCOPED_TRACE(i);
        const Texel& t = texels[i];
        const bool finite = !std::isnan(t.depth);
        float depth;
        std::memcpy(&depth, depthBytes.data() + i * 4, 4);
        EXPECT_EQ(depth, finite ? testing::halfToFloat(testing::floatToHalf(t.depth)) : 1.0f);
        EXPECT_EQ(motion[i * 2], finite ? testing::halfToFloat(testing::floatToHalf(t.motionX)) : 0.0f);
        EXPECT_EQ(motion[i * 2 + 1], finite ? testing::halfToFloat(testing::floatToHalf(t.motionY)) : 0.0f);
        EXPECT_NEAR(float(mask[i]) / 255.0f, t.expectedReactive, 1.0f / 255.0f + 2e-3f);
    }
}

} // namespace
} // namespace velorama
