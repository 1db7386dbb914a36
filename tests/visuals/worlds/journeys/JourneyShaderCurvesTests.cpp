#include "support/GpuTestDevice.h"
#include "support/PointReadKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The journeys' noise finds its cell once and builds the corners' hashes from
// two products; it must give what hashing each corner on its own gives, bit
// for bit, anywhere the journeys travel (far along the distance and either
// side of zero, where the cell's floor and the hash's offset wrap), or every
// journey's ground and sky would shift. The whole powers that stand in for
// pow must draw its curve to rounding over the whole of 0...1.
TEST(JourneyShaderCurves, NoiseMatchesItsCornersAndPowersMatchPow)
{
    auto device = velorama::testing::makeHeadlessDevice();
    velorama::testing::PointReadKernel kernel(*device, {"new_journey_common.glsl"}, "vrama_test_journey_curves_kernel");
    ASSERT_TRUE(kernel.ready());
    std::mt19937 random(93);
    std::uniform_real_distribution<float> near(-40.0f, 40.0f), far(-30000.0f, 30000.0f), base(0.0f, 1.0f);
    std::vector<std::array<float, 4>> points;
    for (int i = 0; i < 3000; ++i) {
        const bool farOut = i % 3 == 0;
        points.push_back({farOut ? far(random) : near(random), farOut ? far(random) : near(random), base(random), 0.0f});
    }
    // Cell edges, the bases' ends and a base that underflows the 40th power.
    for (const auto& p : std::vector<std::array<float, 4>>{
             {0, 0, 0, 0}, {-1, -1, 1, 0}, {3, -7, 0.5f, 0}, {-32768, 32767, 0.97f, 0}, {0.999999f, -0.000001f, 1e-3f, 0}})
        points.push_back(p);
    const auto reads = kernel.read(nullptr, points);
    int noiseMisses = 0, powerMisses = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        const auto& r = reads[i];
        if (std::memcmp(&r[0], &r[1], sizeof(float)) != 0 && ++noiseMisses < 5)
            ADD_FAILURE() << "noise at (" << points[i][0] << ", " << points[i][1] << "): " << r[0] << " against corners "
                          << r[1];
        const double x = points[i][2];
        for (const auto& [read, n] : {std::pair{r[2], 12.0}, std::pair{r[3], 40.0}}) {
            const double expected = std::pow(x, n);
            if (std::fabs(read - expected) > 1e-6 + 2e-5 * expected && ++powerMisses < 5)
                ADD_FAILURE() << x << " to the " << n << ": " << read << " against " << expected;
        }
    }
    EXPECT_EQ(noiseMisses, 0);
    EXPECT_EQ(powerMisses, 0);
}

// The surfaces' highlight stands in for pow with an exponent that varies by
// material: it must stay within 0.02 of pow's curve for every exponent the
// materials give (6 to 80) over the whole of 0...1, meet it at the peak and
// vanish where pow all but does, or a model's highlight would spread or
// shrink visibly.
TEST(JourneyShaderCurves, HighlightFollowsPowForEveryMaterialsExponent)
{
    auto device = velorama::testing::makeHeadlessDevice();
    velorama::testing::PointReadKernel kernel(*device, {"new_journey_common.glsl"}, "vrama_test_journey_highlight_kernel");
    ASSERT_TRUE(kernel.ready());
    std::vector<std::array<float, 4>> points;
    for (const float exponent : {6.0f, 11.0f, 20.0f, 43.0f, 80.0f})
        for (int i = 0; i <= 400; ++i) points.push_back({float(i) / 400.0f, exponent, 0.0f, 0.0f});
    const auto reads = kernel.read(nullptr, points);
    int misses = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        const double x = points[i][0], e = points[i][1];
        const double expected = std::pow(x, e), read = reads[i][0];
        const double allowed = x == 1.0 ? 1e-6 : expected < 1e-4 ? 2e-3 : 0.02;
        if (!(std::fabs(read - expected) <= allowed) && ++misses < 5)
            ADD_FAILURE() << x << " to the " << e << ": " << read << " against " << expected;
    }
    EXPECT_EQ(misses, 0);
}

} // namespace
