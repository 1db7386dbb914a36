// The scenes read the luminous volume's light from what the volume pass
// derives from it. The fabric worlds' sky reads a screen grid: each texel
// must hold what the sky's own samples along the ray through the texel's
// centre gave, for any camera, at both sample counts. The other worlds read a
// grid over the screen and the distance along the view: each texel must hold
// the light integrated along the ray through its centre out to the middle of
// its slice, within the grid's four-byte precision, for any camera, with a
// sample that touches a texel holding no number counting as dark. Run on
// Mesa's software rasteriser over a small volume of known texels.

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

// The camera's ray through screen point uv (top-left origin).
Vec3 viewRay(const Camera& c, float aspect, float u, float v)
{
    const Vec3 forward = normalize(c.target - c.eye);
    const Vec3 r = normalize(cross(forward, {0.0f, 1.0f, 0.0f}));
    const Vec3 up0 = cross(r, forward);
    const Vec3 right = r * std::cos(c.roll) + up0 * std::sin(c.roll);
    const Vec3 up = up0 * std::cos(c.roll) - r * std::sin(c.roll);
    const float focal = 2.1445f;
    return normalize(forward * focal + right * ((u * 2.0f - 1.0f) * aspect) + up * (1.0f - v * 2.0f));
}

// What the sky adds from the volume through the ray at screen point uv:
// samples 2 to 3.5 units out, weighing 0.88 in all.
Vec3 skyLight(const Volume& volume, const Camera& c, float aspect, int samples, float u, float v)
{
    const Vec3 ray = viewRay(c, aspect, u, v);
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

// A shared 3-D texture of `size` (the test volume's unless given), holding `halves` (rgba16Float) when given.
std::shared_ptr<gpu::Texture> volumeTexture(gpu::GlDevice& device, gpu::PixelFormat format, uint32_t usage,
                                            const std::vector<uint16_t>* halves = nullptr,
                                            std::array<uint32_t, 3> size = volumeSize)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, size[0], size[1], usage, "volume");
    descriptor.textureType = gpu::TextureType::type3D;
    descriptor.depth = size[2];
    descriptor.storageMode = gpu::StorageMode::shared;
    auto texture = device.makeTexture(descriptor);
    if (halves)
        device.replaceRegion(*texture, {{0, 0, 0}, {volumeSize[0], volumeSize[1], volumeSize[2]}}, 0, halves->data(),
                             size_t(volumeSize[0]) * 8);
    return texture;
}

// The uniforms of a frame seen by `camera` at 16:9, at `marchingLevel`.
HighFidelityUniforms cameraUniforms(const Camera& camera, float marchingLevel)
{
    HighFidelityUniforms uniforms;
    const float aspect = 16.0f / 9.0f;
    uniforms.view = {aspect, 1.0f / aspect, marchingLevel, 1.0f};
    uniforms.cameraPosition = {camera.eye[0], camera.eye[1], camera.eye[2], camera.roll};
    uniforms.cameraTarget = {camera.target[0], camera.target[1], camera.target[2], 0.0f};
    return uniforms;
}

// `kernel` run over a width x height grid in 8 x 8 groups, reading `volume`
// and writing `grid`, as the volume pass runs both light kernels; false
// when the GPU did not finish.
bool gather(gpu::CommandQueue& queue, const std::shared_ptr<gpu::ComputePipelineState>& kernel,
            const std::shared_ptr<gpu::Texture>& volume, const std::shared_ptr<gpu::Texture>& grid,
            const HighFidelityUniforms& uniforms, uint32_t width, uint32_t height)
{
    auto commands = queue.makeCommandBuffer();
    auto compute = commands->makeComputeCommandEncoder("volume light");
    compute.setComputePipelineState(kernel);
    compute.setTexture(volume, 0);
    compute.setImage(grid, 1, gpu::ImageAccess::write);
    compute.setBytes(&uniforms, sizeof uniforms, 2);
    compute.dispatchThreadsCompatibly({width, height, 1}, {8, 8, 1});
    compute.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    compute.endEncoding();
    commands->commit();
    return commands->waitUntilCompleted(60);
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
        const float aspect = 16.0f / 9.0f;
        auto grid = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, c.width, c.height, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
            "grid"));
        ASSERT_TRUE(gather(*queue, pipeline, volume3D, grid, cameraUniforms(c.camera, c.marchingLevel), c.width, c.height));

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

// A volume sample as the scene's grid takes it: one that is not a number is
// dark. The filter clamps its position to the outer texels' centres and
// reads the next texel in even where it weighs nothing, so a texel without a
// number spoils every sample whose 2 x 2 x 2 texels, so found, hold it.
Vec3 finiteSample(const Volume& volume, Vec3 p)
{
    for (int corner = 0; corner < 8; ++corner) {
        std::array<int, 3> i{};
        for (size_t k = 0; k < 3; ++k) {
            const float last = float(volumeSize[k]) - 1.0f;
            const float g = std::clamp(std::clamp(p[k] * 0.5f + 0.5f, 0.0f, 1.0f) * float(volumeSize[k]) - 0.5f, 0.0f, last);
            i[k] = std::min(int(std::floor(g)) + ((corner >> k) & 1), int(last));
        }
        const Vec3 t = volume.at(i[0], i[1], i[2]);
        if (std::isnan(t[0]) || std::isnan(t[1]) || std::isnan(t[2])) return {};
    }
    const Vec3 v = volume.sample(p);
    return {std::max(v[0], 0.0f), std::max(v[1], 0.0f), std::max(v[2], 0.0f)};
}

TEST(HighFidelityVolumeViewLightGpu, TheScenesGridHoldsTheLightAlongEachRayOutToEachSlice)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto pipeline = shippedKernel(*device, "vrama_hf_volume_scene_light");
    ASSERT_TRUE(pipeline);
    testing::VolumeReadback reader(*device);
    ASSERT_TRUE(reader.ready());

    // Colours across the volume's range (0 to 8), one texel without a number.
    const size_t texels = size_t(volumeSize[0]) * volumeSize[1] * volumeSize[2], broken = 17;
    Volume volume;
    std::vector<uint16_t> halves;
    uint32_t state = 11;
    for (size_t i = 0; i < texels; ++i) {
        Vec3 rgb{};
        for (size_t k = 0; k < 4; ++k) {
            state = state * 1664525u + 1013904223u;
            const float v = testing::halfToFloat(testing::floatToHalf(float(state >> 8) / float(1u << 24) * 8.0f));
            if (k < 3) rgb[k] = i == broken ? std::nanf("") : v;
            halves.push_back(i == broken ? uint16_t(0x7e00) : testing::floatToHalf(v));
        }
        volume.texels.push_back(rgb);
    }
    auto volume3D = volumeTexture(*device, gpu::PixelFormat::rgba16Float, gpu::textureUsageShaderRead, &halves);

    struct Case {
        Camera camera;
        std::array<uint32_t, 3> grid;
    };
    // Outside the volume looking in, inside it, and across it with a roll.
    const Case cases[] = {
        {{{0.0f, 0.0f, 2.7f}, {0.0f, 0.0f, 0.0f}, 0.0f}, {12, 7, 16}},
        {{{0.2f, -0.1f, 0.3f}, {0.5f, 0.0f, -1.0f}, 0.0f}, {9, 5, 6}},
        {{{2.6f, 0.5f, 0.3f}, {0.0f, -0.2f, 0.1f}, -0.2f}, {5, 3, 1}},
    };
    const float aspect = 16.0f / 9.0f, reach = 4.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grid[0] << " x " << c.grid[1] << " x " << c.grid[2]);
        auto grid = volumeTexture(*device, gpu::PixelFormat::rg11b10Float,
                                  gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite, nullptr, c.grid);
        auto queue = device->makeCommandQueue("scene light");
        ASSERT_TRUE(gather(*queue, pipeline, volume3D, grid, cameraUniforms(c.camera, 8.0f), c.grid[0], c.grid[1]));

        const std::vector<float> read = reader.read(grid);
        ASSERT_EQ(read.size(), size_t(c.grid[0]) * c.grid[1] * c.grid[2] * 4);
        const float slice = reach / float(c.grid[2]);
        for (uint32_t y = 0; y < c.grid[1]; ++y)
            for (uint32_t x = 0; x < c.grid[0]; ++x) {
                const Vec3 ray =
                    viewRay(c.camera, aspect, (float(x) + 0.5f) / float(c.grid[0]), (float(y) + 0.5f) / float(c.grid[1]));
                // Out to the middle of slice 0, then a slice further each texel.
                Vec3 light = finiteSample(volume, c.camera.eye + ray * (0.25f * slice)) * (0.5f * slice);
                for (uint32_t z = 0; z < c.grid[2]; ++z) {
                    if (z > 0) light = light + finiteSample(volume, c.camera.eye + ray * (float(z) * slice)) * slice;
                    const size_t at = ((size_t(z) * c.grid[1] + y) * c.grid[0] + x) * 4;
                    for (size_t k = 0; k < 3; ++k)
                        // 6 bits of mantissa in red and green, 5 in blue, and the sums' rounding.
                        ASSERT_NEAR(read[at + k], light[k], light[k] / 24.0f + 2e-3f)
                            << "texel " << x << ", " << y << ", " << z << " channel " << k;
                }
            }
    }
}

} // namespace view_light_test
} // namespace velorama
