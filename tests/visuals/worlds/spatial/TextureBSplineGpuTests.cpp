// textureBSpline on the GPU against the cubic B-spline it stands for: four
// bilinear reads weighted and placed so that together they blend the 4 x 4
// texels about each point with the spline's weights. A bilinear read of the
// same texels bends only at their edges and misses by more than a quarter of
// their range here.

#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/PointReadKernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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
        const std::vector<std::string> includes{"vrama_texture_bspline.glsl"};
        kernel_ = std::make_unique<testing::PointReadKernel>(*device_, includes, "vrama_test_texture_bspline_kernel");
        ASSERT_TRUE(kernel_->ready());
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
        std::vector<std::array<float, 4>> at;
        for (const auto& p : points) at.push_back({p[0], p[1], 0.0f, 0.0f});
        std::vector<float> out;
        for (const auto& read : kernel_->read(texture, at)) out.push_back(read[0]);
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

    std::unique_ptr<gpu::GlDevice> device_;
    std::unique_ptr<testing::PointReadKernel> kernel_;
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
