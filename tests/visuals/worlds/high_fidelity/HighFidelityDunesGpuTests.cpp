// Obsidian Dunes' height field on the GPU: the glass is lit by the normal its
// slope gives, and the slope is worked out from the height's derivatives, so
// it must be the height's own change across the dunes at every scale and
// amplitude the world's parameters reach, crests and troughs alike.

#include "support/GpuTestDevice.h"
#include "support/PointReadKernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace velorama {
namespace {

TEST(HighFidelityDunesGpu, TheSlopeIsTheHeightsOwnChange)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    testing::PointReadKernel kernel(*device, {"vrama_hf_dunes.glsl"}, "vrama_test_hf_dunes_kernel");
    ASSERT_TRUE(kernel.ready());
    constexpr float h = 1e-3f;
    std::mt19937 random(29);
    // Across the view and far along the journey; the common scale's 0.4 to
    // 1.6 and the dunes' amplitude from flat to the highest they rise.
    std::uniform_real_distribution<float> across(-12.0f, 12.0f), along(-40.0f, 40.0f), scale(0.4f, 1.6f),
        amplitude(0.0f, 0.16f);
    std::vector<std::array<float, 4>> points;
    for (int i = 0; i < 1000; ++i) {
        const float x = across(random), z = along(random), s = scale(random), a = amplitude(random);
        for (const auto& d : {std::array<float, 2>{0, 0}, {h, 0}, {-h, 0}, {0, h}, {0, -h}})
            points.push_back({x + d[0], z + d[1], s, a});
    }
    const auto reads = kernel.read(nullptr, points);
    ASSERT_EQ(reads.size(), points.size());
    int misses = 0;
    float steepest = 0.0f;
    for (size_t i = 0; i < reads.size(); i += 5) {
        const auto& at = reads[i];
        const float dx = (reads[i + 1][0] - reads[i + 2][0]) / (2 * h), dz = (reads[i + 3][0] - reads[i + 4][0]) / (2 * h);
        steepest = std::max({steepest, std::fabs(dx), std::fabs(dz)});
        if (std::fabs(at[1] - dx) > 0.01f + 0.01f * std::fabs(dx) || std::fabs(at[2] - dz) > 0.01f + 0.01f * std::fabs(dz))
            if (++misses <= 5)
                ADD_FAILURE() << "at (" << points[i][0] << ", " << points[i][1] << ") scale " << points[i][2]
                              << " amplitude " << points[i][3] << ": slope " << at[1] << ", " << at[2] << " against "
                              << dx << ", " << dz;
    }
    EXPECT_EQ(misses, 0);
    EXPECT_GT(steepest, 0.3f) << "the points should reach the steep flanks";
}

} // namespace
} // namespace velorama
