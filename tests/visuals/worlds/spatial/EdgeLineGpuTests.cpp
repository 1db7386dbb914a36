// edgeLineUV on the GPU against a small image drawn without antialiasing: a
// petal's edge crossing the texels at a slant, each texel wholly inside or
// outside it, as the water's reflection draws it. Magnified as the water
// magnifies the reflection (bilinear, many pixels a texel), the raw image's
// edge wavers about its line with every step, the stairs the reflected
// petals showed; read along the edge first, it keeps close to its line,
// neither moved off it nor spread, and the texels away from it keep their
// colour.

#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/PointReadKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama {
namespace {

constexpr int size = 24;
constexpr std::array<float, 4> petal{0.55f, 0.3f, 0.25f, 1.0f}, water{0.12f, 0.12f, 0.16f, 1.0f};

class EdgeLineGpu : public ::testing::Test {
public:
    void SetUp() override
    {
        device_ = testing::makeHeadlessDevice();
        ASSERT_TRUE(device_);
        const std::vector<std::string> includes{"vrama_edge_line.glsl"};
        kernel_ = std::make_unique<testing::PointReadKernel>(*device_, includes, "vrama_test_edge_line_kernel");
        ASSERT_TRUE(kernel_->ready());
    }

    // The image of a petal left of x = edge(y) (texels), each texel's colour
    // the petal's or the water's by where its centre lies.
    static std::vector<std::array<float, 4>> drawn(double (*edge)(double))
    {
        std::vector<std::array<float, 4>> texels;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) texels.push_back(x + 0.5 < edge(y + 0.5) ? petal : water);
        return texels;
    }

    // The same image read where edgeLineUV sends each texel.
    std::vector<std::array<float, 4>> alongItsEdges(const std::vector<std::array<float, 4>>& texels)
    {
        auto image = device_->makeTexture(
            gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, size, size, gpu::textureUsageShaderRead));
        device_->replaceRegion(*image, {{0, 0, 0}, {size, size, 1}}, 0, texels.data(), size_t(size) * 16);
        std::vector<std::array<float, 4>> at;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) at.push_back({float(x), float(y), 0.0f, 0.0f});
        return kernel_->read(image, at);
    }

protected:
    std::unique_ptr<gpu::GlDevice> device_;
    std::unique_ptr<testing::PointReadKernel> kernel_;
};

// The red channel, bilinear between the texels' centres, clamped at the border.
double magnified(const std::vector<std::array<float, 4>>& texels, double x, double y)
{
    const auto at = [&](int i, int j) {
        return double(texels[size_t(std::clamp(j, 0, size - 1)) * size + size_t(std::clamp(i, 0, size - 1))][0]);
    };
    const double u = x - 0.5, v = y - 0.5;
    const int i = int(std::floor(u)), j = int(std::floor(v));
    const double fx = u - i, fy = v - j;
    return (at(i, j) * (1 - fx) + at(i + 1, j) * fx) * (1 - fy) + (at(i, j + 1) * (1 - fx) + at(i + 1, j + 1) * fx) * fy;
}

// Along rows 8 a texel apart over the image's inside, where the magnified
// edge crosses half-way between the petal and the water: how far those
// crossings lie from the line, on average (a shift of the whole edge) and
// about that average (the stairs), in texels.
struct Waver {
    double shift = 0, spread = 0;
};

Waver waver(const std::vector<std::array<float, 4>>& texels, double (*edge)(double))
{
    constexpr int perTexel = 32, rowsPerTexel = 8, first = 4, last = size - 4;
    const double half = 0.5 * (petal[0] + water[0]);
    std::vector<double> away;
    for (int j = first * rowsPerTexel; j < last * rowsPerTexel; ++j) {
        const double y = (j + 0.5) / rowsPerTexel;
        double before = magnified(texels, 0.5 / perTexel, y);
        for (int i = 1; i < size * perTexel; ++i) {
            const double x = (i + 0.5) / perTexel, now = magnified(texels, x, y);
            if (before >= half && now < half) {
                away.push_back(x - (now - half) / (now - before) / perTexel - edge(y));
                break;
            }
            before = now;
        }
    }
    EXPECT_EQ(away.size(), size_t(last - first) * rowsPerTexel) << "a row without its crossing";
    Waver w;
    for (double a : away) w.shift += a / double(away.size());
    for (double a : away) w.spread += (a - w.shift) * (a - w.shift) / double(away.size());
    w.spread = std::sqrt(w.spread);
    return w;
}

TEST_F(EdgeLineGpu, AMagnifiedEdgeKeepsToItsLine)
{
    // Shallow and steep slants, each way, across the rows and the columns.
    for (double (*edge)(double) : {+[](double y) { return 3.0 + 0.15 * y; }, +[](double y) { return 20.0 - 0.1 * y; },
                                   +[](double y) { return 6.0 + 0.3 * y; }, +[](double y) { return 5.0 + 0.5 * y; },
                                   +[](double y) { return 20.0 - 0.4 * y; }}) {
        const auto raw = drawn(edge);
        const auto read = alongItsEdges(raw);
        const Waver before = waver(raw, edge), after = waver(read, edge);
        std::cout << "the edge wavers by " << before.spread << " texels drawn, " << after.spread
                  << " read along it; shifted by " << after.shift << "\n";
        EXPECT_LT(after.spread, 0.65 * before.spread) << "the stairs of the drawn edge stay";
        EXPECT_LT(after.spread, 0.13);
        EXPECT_LT(std::fabs(after.shift), 0.1) << "the edge moved off its line";
        // Texels two away from the line keep their colour.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (std::fabs(x + 0.5 - edge(y + 0.5)) < 2.0) continue;
                const auto& got = read[size_t(y) * size + size_t(x)];
                const auto& was = raw[size_t(y) * size + size_t(x)];
                for (size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], was[k]) << "at " << x << ", " << y;
            }
    }
}

} // namespace
} // namespace velorama
