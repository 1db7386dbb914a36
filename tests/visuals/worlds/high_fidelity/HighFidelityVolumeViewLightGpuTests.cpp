// The scenes read the luminous volume's light from what the volume pass
// derives from it. The fabric worlds' sky reads a screen grid: each texel
// must hold what the sky's own samples along the ray through the texel's
// centre gave, for any camera, at both sample counts. The other worlds read a
// four-byte copy of the volume's colour: each texel as the volume holds it,
// within the copy's precision, and a texel that holds no number as dark. Run
// on Mesa's software rasteriser over a small volume of known texels.

#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/VolumeReadback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velorama {
namespace view_light_test {

using Vec3 = std::array<float, 3>;

Vec3 operator+(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(Vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
Vec3 normalize(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

constexpr std::array<uint32_t, 3> volumeSize = {8, 6, 5};

struct Volume {
    std::vector<Vec3> texels;   // rgb; alpha is 1 and never read
    Vec3 at(int x, int y, int z) const
    {
        x = std::clamp(x, 0, int(volumeSize[0]) - 1);
        y = std::clamp(y, 0, int(volumeSize[1]) - 1);
        z = std::clamp(z, 0, int(volumeSize[2]) - 1);
        return texels[(size_t(z) * volumeSize[1] + size_t(y)) * volumeSize[0] + size_t(x)];
    }
    // A linear, clamp-to-edge read at a volume point (-1 to 1 on every axis).
    Vec3 sample(Vec3 p) const
    {
        std::array<int, 3> i0{};
        std::array<float, 3> f{};
        for (size_t k = 0; k < 3; ++k) {
            const float g = std::clamp(p[k] * 0.5f + 0.5f, 0.0f, 1.0f) * float(volumeSize[k]) - 0.5f;
            i0[k] = int(std::floor(g));
            f[k] = g - float(i0[k]);
        }
        Vec3 sum{};
        for (int corner = 0; corner < 8; ++corner) {
            float w = 1.0f;
            std::array<int, 3> i{};
            for (size_t k = 0; k < 3; ++k) {
                const bool upper = (corner >> k) & 1;
                i[k] = i0[k] + (upper ? 1 : 0);
                w *= upper ? f[k] : 1.0f - f[k];
            }
            sum = sum + at(i[0], i[1], i[2]) * w;
        }
        return sum;
    }
};

struct Camera {
    Vec3 eye, target;
    float roll;
};

// What the sky adds from the volume through the ray at screen point uv
// (top-left origin): samples 2 to 3.5 units out, weighing 0.88 in all.
Vec3 skyLight(const Volume& volume, const Camera& c, float aspect, int samples, float u, float v)
{
    const Vec3 forward = normalize(c.target - c.eye);
    const Vec3 r = normalize(cross(forward, {0.0f, 1.0f, 0.0f}));
    const Vec3 up0 = cross(r, forward);
    const Vec3 right = r * std::cos(c.roll) + up0 * std::sin(c.roll);
    const Vec3 up = up0 * std::cos(c.roll) - r * std::sin(c.roll);
    const float focal = 2.1445f;
    const Vec3 ray = normalize(forward * focal + right * ((u * 2.0f - 1.0f) * aspect) + up * (1.0f - v * 2.0f));
    Vec3 light{};
    for (int k = 0; k < samples; ++k) {
        const Vec3 p = c.eye + ray * (2.0f + 1.5f * (float(k) + 0.5f) / float(samples));
        light = light + volume.sample(p) * (0.88f / float(samples));
    }
    return light;
}

// The shipped kernel `name`, or none.
std::shared_ptr<gpu::ComputePipelineState> shippedKernel(gpu::GlDevice& device, const char* name)
{
    gpu::ShaderLibrary library(device.registryID(), std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders");
    gpu::ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = library.makeFunction(name);
    return descriptor.computeFunction ? device.makeComputePipelineState(descriptor) : nullptr;
}

// A shared 3-D texture of the test volume's size, holding `halves` (rgba16Float) when given.
std::shared_ptr<gpu::Texture> volumeTexture(gpu::GlDevice& device, gpu::PixelFormat format, uint32_t usage,
                                            const std::vector<uint16_t>* halves = nullptr)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, volumeSize[0], volumeSize[1], usage, "volume");
    descriptor.textureType = gpu::TextureType::type3D;
    descriptor.depth = volumeSize[2];
    descriptor.storageMode = gpu::StorageMode::shared;
    auto texture = device.makeTexture(descriptor);
    if (halves)
        device.replaceRegion(*texture, {{0, 0, 0}, {volumeSize[0], volumeSize[1], volumeSize[2]}}, 0, halves->data(),
                             size_t(volumeSize[0]) * 8);
    return texture;
}

TEST(HighFidelityVolumeViewLightGpu, EachTexelHoldsTheSkysSamplesAlongItsRay)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto pipeline = shippedKernel(*device, "vrama_hf_volume_view_light");
    ASSERT_TRUE(pipeline);
    auto queue = device->makeCommandQueue("view light");

    // Light that differs from texel to texel on every axis and channel, so a
    // sample at the wrong place, a flipped row or a lost channel shows.
    Volume volume;
    std::vector<uint16_t> halves;
    uint32_t state = 7;
    for (size_t i = 0; i < size_t(volumeSize[0]) * volumeSize[1] * volumeSize[2]; ++i) {
        Vec3 rgb{};
        for (float& c : rgb) {
            state = state * 1664525u + 1013904223u;
            c = testing::halfToFloat(testing::floatToHalf(float(state >> 8) / float(1u << 24) * 2.0f));
        }
        volume.texels.push_back(rgb);
        halves.insert(halves.end(), {testing::floatToHalf(rgb[0]), testing::floatToHalf(rgb[1]),
                                     testing::floatToHalf(rgb[2]), testing::floatToHalf(1.0f)});
    }
    auto volume3D = volumeTexture(*device, gpu::PixelFormat::rgba16Float, gpu::textureUsageShaderRead, &halves);

    struct Case {
        Camera camera;
        uint32_t width, height;
        float marchingLevel;   // below 12: two samples, else four
    };
    const Case cases[] = {
        {{{0.0f, 0.0f, 2.7f}, {0.0f, 0.0f, 0.0f}, 0.0f}, 16, 9, 8.0f},
        {{{0.4f, -0.3f, -2.5f}, {-0.1f, 0.2f, 0.0f}, 0.35f}, 13, 11, 16.0f},
        {{{2.6f, 0.5f, 0.3f}, {0.0f, -0.2f, 0.1f}, -0.2f}, 7, 5, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", level " << c.marchingLevel);
        HighFidelityUniforms uniforms;
        const float aspect = 16.0f / 9.0f;
        uniforms.view = {aspect, 1.0f / aspect, c.marchingLevel, 1.0f};
        uniforms.cameraPosition = {c.camera.eye[0], c.camera.eye[1], c.camera.eye[2], c.camera.roll};
        uniforms.cameraTarget = {c.camera.target[0], c.camera.target[1], c.camera.target[2], 0.0f};
        auto grid = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, c.width, c.height, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
            "grid"));

        auto commands = queue->makeCommandBuffer();
        auto compute = commands->makeComputeCommandEncoder("view light");
        compute.setComputePipelineState(pipeline);
        compute.setTexture(volume3D, 0);
        compute.setImage(grid, 1, gpu::ImageAccess::write);
        compute.setBytes(&uniforms, sizeof uniforms, 2);
        compute.dispatchThreadsCompatibly({c.width, c.height, 1}, {8, 8, 1});
        compute.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
        compute.endEncoding();
        commands->commit();
        ASSERT_TRUE(commands->waitUntilCompleted(60));

        const auto read = testing::rgbOfHalfPixels(device->readPixels(*grid), size_t(c.width) * c.height);
        const int samples = c.marchingLevel < 12.0f ? 2 : 4;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const Vec3 expected = skyLight(volume, c.camera, aspect, samples, (float(x) + 0.5f) / float(c.width),
                                               (float(y) + 0.5f) / float(c.height));
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_NEAR(read[(size_t(y) * c.width + x) * 3 + k], expected[k], 4e-3f + 2e-3f * expected[k])
                        << "texel " << x << ", " << y << " channel " << k;
            }
    }
}

TEST(HighFidelityVolumeViewLightGpu, TheScenesCopyHoldsEachTexelsColourAndDarkForNoNumber)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto pipeline = shippedKernel(*device, "vrama_hf_volume_scene_light");
    ASSERT_TRUE(pipeline);
    testing::VolumeReadback reader(*device);
    ASSERT_TRUE(reader.ready());

    // Colours across the volume's range (0 to 8), one texel without a number.
    const size_t texels = size_t(volumeSize[0]) * volumeSize[1] * volumeSize[2], broken = 17;
    std::vector<float> expected(texels * 3);
    std::vector<uint16_t> halves;
    uint32_t state = 11;
    for (size_t i = 0; i < texels; ++i)
        for (size_t k = 0; k < 4; ++k) {
            state = state * 1664525u + 1013904223u;
            const float v = testing::halfToFloat(testing::floatToHalf(float(state >> 8) / float(1u << 24) * 8.0f));
            if (k < 3) expected[i * 3 + k] = i == broken ? 0.0f : v;
            halves.push_back(i == broken ? uint16_t(0x7e00) : testing::floatToHalf(v));
        }
    auto volume3D = volumeTexture(*device, gpu::PixelFormat::rgba16Float, gpu::textureUsageShaderRead, &halves);
    auto copy = volumeTexture(*device, gpu::PixelFormat::rg11b10Float,
                              gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite);

    auto queue = device->makeCommandQueue("scene light");
    auto commands = queue->makeCommandBuffer();
    auto compute = commands->makeComputeCommandEncoder("scene light");
    compute.setComputePipelineState(pipeline);
    compute.setTexture(volume3D, 0);
    compute.setImage(copy, 1, gpu::ImageAccess::write);
    compute.dispatchThreadsCompatibly({volumeSize[0], volumeSize[1], volumeSize[2]}, {4, 4, 4});
    compute.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    compute.endEncoding();
    commands->commit();
    ASSERT_TRUE(commands->waitUntilCompleted(60));

    const std::vector<float> read = reader.read(copy);
    for (size_t i = 0; i < texels; ++i)
        for (size_t k = 0; k < 3; ++k) {
            // 6 bits of mantissa in red and green, 5 in blue.
            const float e = expected[i * 3 + k];
            ASSERT_NEAR(read[i * 4 + k], e, e / 32.0f + 1e-4f) << "texel " << i << " channel " << k;
        }
}

} // namespace view_light_test
} // namespace velorama
