/*
 * Checks the word shown for an intensity at the edges of each band, outside 0 to 1 and for values
 * that are not finite.
 */
#include "ui/IntensityLabel.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(IntensityLabel, WordsByIntensity)
{
    struct Case {
        float intensity;
        const char* label;
    };
    // A band includes its lower edge: 0.125 is already "Gentle" and 0.375 already "Balanced".
    // Finite values outside the range take the nearest end, but both infinities and NaN give
    // "Balanced".
    const Case cases[] = {
        {0.0f, "Subtle"},     {-3.0f, "Subtle"},    {0.1f, "Subtle"},     {0.125f, "Gentle"},
        {0.3f, "Gentle"},     {0.375f, "Balanced"}, {0.5f, "Balanced"},   {kNaN, "Balanced"},
        {kInf, "Balanced"},   {-kInf, "Balanced"},  {0.625f, "Energetic"}, {0.8f, "Energetic"},
        {0.875f, "Wild"},     {1.0f, "Wild"},       {1.5f, "Wild"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        EXPECT_EQ(localizedIntensityLabel(c.intensity), c.label);
    }
}

} // namespace
} // namespace velorama
