// gatheredShadow on the GPU against a coarse shadow map whose occluder's edge
// runs diagonally across its texels, as a petal's or an island's does across
// the sun's map over the water. A single compare, even of the depth read
// between the texels, turns from light to shadow within a pixel along a line
// that bends at every texel: sharp stairs several pixels large on the near
// water. Compared first and blended after, the light ramps across the edge
// over about a texel, so the bends melt into the ramp, and still keeps to the
// edge's line.

#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/PointReadKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama {
namespace {

constexpr int size = 16;
constexpr float occluderDepth = 0.3f, receiverDepth = 0.6f;

class ShadowGatherGpu : public ::testing::Test {
public:
    void SetUp() override
    {
        device_ = testing::makeHeadlessDevice();
        ASSERT_TRUE(device_);
        const std::vector<std::string> includes{"vrama_shadow_gather.glsl"};
        kernel_ = std::make_unique<testing::PointReadKernel>(*device_, includes, "vrama_test_shadow_gather_kernel");
        ASSERT_TRUE(kernel_->ready());
    }

    // The light at `points` (map coordinates) under a map whose texels nearer
    // the light than the receiver lie left of x = edge(y), in texels.
    std::vector<float> light(double (*edge)(double), const std::vector<std::array<float, 2>>& points)
    {
        std::vector<float> depths;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) depths.push_back(x + 0.5 < edge(y + 0.5) ? occluderDepth : 1.0f);
        auto map = device_->makeTexture(
            gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r32Float, size, size, gpu::textureUsageShaderRead));
        device_->replaceRegion(*map, {{0, 0, 0}, {size, size, 1}}, 0, depths.data(), size_t(size) * 4);
        std::vector<std::array<float, 4>> at;
        for (const auto& p : points) at.push_back({p[0], p[1], receiverDepth, 0.0f});
        std::vector<float> out;
        for (const auto& read : kernel_->read(map, at)) out.push_back(read[0]);
        return out;
    }

protected:
    std::unique_ptr<gpu::GlDevice> device_;
    std::unique_ptr<testing::PointReadKernel> kernel_;
};

// Over the map's inside, 8 rows and 64 points a texel: along each row, where
// the light first reaches one half, against the edge's line there.
struct Crossings {
    double ramp = 1e9;   // the narrowest width over which a row's light rises from 0.1 to 0.9, in texels
    double away = 0;     // the farthest its crossing of one half lies from the line
    double shadow = 1;   // the light well left of the line
    double lit = 0;      // and well right of it
};

Crossings crossings(ShadowGatherGpu& test, double (*edge)(double))
{
    constexpr int perTexel = 64, rowsPerTexel = 8, first = 3, last = size - 3;
    std::vector<std::array<float, 2>> points;
    for (int j = first * rowsPerTexel; j < last * rowsPerTexel; ++j)
        for (int i = 0; i < size * perTexel; ++i)
            points.push_back({(float(i) + 0.5f) / float(size * perTexel), (float(j) + 0.5f) / float(size * rowsPerTexel)});
    const auto got = test.light(edge, points);
    Crossings c;
    int rows = 0;
    c.shadow = 0;
    c.lit = 1;
    for (int j = 0; j < (last - first) * rowsPerTexel; ++j) {
        const float* row = got.data() + size_t(j) * size * perTexel;
        const double y = (first * rowsPerTexel + j + 0.5) / rowsPerTexel;
        for (int i = 1; i < size * perTexel; ++i) {
            if (row[i - 1] < 0.5f && row[i] >= 0.5f) {
                const double x = (i + (0.5 - row[i - 1]) / (row[i] - row[i - 1])) / perTexel;
                c.away = std::max(c.away, std::fabs(x - edge(y)));
                ++rows;
                break;
            }
        }
        const auto firstAbove = [&](float level) {
            return int(std::find_if(row, row + size * perTexel, [&](float v) { return v >= level; }) - row);
        };
        c.ramp = std::min(c.ramp, double(firstAbove(0.9f) - firstAbove(0.1f)) / perTexel);
        const int line = int(edge(y) * perTexel);
        c.shadow = std::max(c.shadow, double(row[std::max(line - 2 * perTexel, 0)]));
        c.lit = std::min(c.lit, double(row[std::min(line + 2 * perTexel, size * perTexel - 1)]));
    }
    EXPECT_EQ(rows, (last - first) * rowsPerTexel) << "a row without its crossing";
    return c;
}

TEST_F(ShadowGatherGpu, AnEdgeAcrossTheTexelsKeepsToItsLine)
{
    // Edges at several slopes, steep and shallow, across the texels.
    for (double (*edge)(double) : {+[](double y) { return 4.0 + 0.5 * y; }, +[](double y) { return 11.0 - 0.3 * y; },
                                   +[](double y) { return 3.2 + 0.8 * y; }}) {
        const Crossings c = crossings(*this, edge);
        std::cout << "narrowest ramp " << c.ramp << " texels, crossing at most " << c.away
                  << " texels from the line; light in the shadow " << c.shadow << ", beside it " << c.lit << "\n";
        EXPECT_GT(c.ramp, 0.3) << "the light steps across the edge: its bends at the texels show as stairs";
        EXPECT_LT(c.away, 0.55);
        EXPECT_EQ(c.shadow, 0.0) << "the shadow lets light through";
        EXPECT_EQ(c.lit, 1.0) << "the light is shaded beside the shadow";
    }
}

} // namespace
} // namespace velorama
