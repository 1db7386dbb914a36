// textureBSpline on the GPU against the cubic B-spline it stands for: four
// bilinear reads weighted and placed so that together they blend the 4 x 4
// texels about each point with the spline's weights. A bilinear read of the
// same texels bends only at their edges and misses by more than a quarter of
// their range here.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace velorama {
namespace {

constexpr int width = 12, height = 8;

// The cubic B-spline's weight at distance `t` from a texel's centre.
double spline(double t)
{
    t = std::fabs(t);
    if (t < 1.0) return (4.0 - 6.0 * t * t + 3.0 * t * t * t) / 6.0;
    if (t < 2.0) return (2.0 - t) * (2.0 - t) * (2.0 - t) / 6.0;
    return 0.0;
}

class TextureBSplineGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = testing::makeHeadlessDevice();
        ASSERT_TRUE(device_);
        std::filesystem::copy_file(std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders" / "vrama_texture_bspline.glsl",
                                   folder_ / "vrama_texture_bspline.glsl");
        std::filesystem::copy_file(testing::testShadersDirectory() / "vrama_test_texture_bspline_kernel.comp",
                                   folder_ / "vrama_test_texture_bspline_kernel.comp");
        gpu::ShaderLibrary library(device_->registryID(), folder_.path());
        gpu::ComputePipelineDescriptor descriptor;
        descriptor.computeFunction = library.makeFunction("vrama_test_texture_bspline_kernel");
        ASSERT_TRUE(descriptor.computeFunction);
        pipeline_ = device_->makeComputePipelineState(descriptor);
        queue_ = device_->makeCommandQueue("texture b-spline");
    }

    // The texture whose texel (x, y) holds texel(x, y) in every channel, read at `points`.
    std::vector<float> read(const std::function<float(int, int)>& texel, const std::vector<std::array<float, 2>>& points)
    {
        std::vector<float> texels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c) texels.push_back(texel(x, y));
        auto texture = device_->makeTexture(
            gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, width, height, gpu::textureUsageShaderRead));
        device_->replaceRegion(*texture, {{0, 0, 0}, {width, height, 1}}, 0, texels.data(), size_t(width) * 16);
        std::vector<float> at;
        for (const auto& p : points) at.insert(at.end(), {p[0], p[1], 0.0f, 0.0f});
        auto where = device_->makeBuffer(at.size() * 4, gpu::StorageMode::shared, at.data(), "points");
        auto reads = device_->makeBuffer(at.size() * 4, gpu::StorageMode::shared, nullptr, "reads");
        auto commands = queue_->makeCommandBuffer();
        auto compute = commands->makeComputeCommandEncoder("read");
        compute.setComputePipelineState(pipeline_);
        compute.setTexture(texture, 0);
        compute.setStorageBuffer(where, 0, where->length(), 0);
        compute.setStorageBuffer(reads, 0, reads->length(), 1);
        compute.dispatchThreadsCompatibly({uint32_t(points.size()), 1, 1}, {64, 1, 1});
        compute.memoryBarrier(gpu::barrierBufferUpdate);
        compute.endEncoding();
        commands->commit();
        EXPECT_TRUE(commands->waitUntilCompleted(20));
        std::vector<float> out(points.size());
        for (size_t i = 0; i < points.size(); ++i) std::memcpy(&out[i], static_cast<const char*>(reads->contents()) + i * 16, 4);
        return out;
    }

    // Points over the texture's inside, two texels clear of its edges, where the sampler's clamping plays no part.
    static std::vector<std::array<float, 2>> insidePoints()
    {
        std::vector<std::array<float, 2>> points;
        for (int j = 0; j <= 16; ++j)
            for (int i = 0; i <= 40; ++i)
                points.push_back({(2.0f + float(i) * float(width - 4) / 40.0f) / float(width),
                                  (2.0f + float(j) * float(height - 4) / 16.0f) / float(height)});
        return points;
    }

    testing::TempDir folder_;
    std::unique_ptr<gpu::GlDevice> device_;
    std::shared_ptr<gpu::ComputePipelineState> pipeline_;
    std::shared_ptr<gpu::CommandQueue> queue_;
};

TEST_F(TextureBSplineGpu, ReadsTheSplineThroughTheTexels)
{
    // Texels of scattered values, as a cloud texture's are.
    const auto scattered = [](int x, int y) {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return float(h >> 8) / float(1u << 24);
    };
    const auto points = insidePoints();
    const auto got = read(scattered, points);
    double worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const double tx = points[i][0] * width - 0.5, ty = points[i][1] * height - 0.5;
        double expected = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) expected += spline(tx - x) * spline(ty - y) * scattered(x, y);
        worst = std::max(worst, std::fabs(got[i] - expected));
    }
    EXPECT_LT(worst, 0.01);
}

TEST_F(TextureBSplineGpu, GivesAStraightRampBackExactly)
{
    const auto ramp = [](int x, int y) { return 0.08f * float(x) - 0.05f * float(y); };
    const auto points = insidePoints();
    const auto got = read(ramp, points);
    for (size_t i = 0; i < points.size(); ++i) {
        const double expected = 0.08 * (points[i][0] * width - 0.5) - 0.05 * (points[i][1] * height - 0.5);
        EXPECT_NEAR(got[i], expected, 0.003) << "at " << points[i][0] << ", " << points[i][1];
    }
}

} // namespace
} // namespace velorama
