/*
 * Checks the two texts the slider gives for a motion amount, the shown word with a whole
 * percentage and the accessibility wording, including values that are not finite.
 */
#include "ui/SceneMotionSlider.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velorama::ui;

TEST(SceneMotionSlider, ShowsTheWordAndTheRoundedPercentage)
{
    struct Case {
        double value;
        const char* text;
    };
    // Halves round up, not to even: 0.005 gives 1%, 0.125 (12.5%) gives 13%, while 0.004 drops to
    // 0%.
    const Case cases[] = {
        {0.5, "Balanced \xC2\xB7 50%"}, {0.005, "Subtle \xC2\xB7 1%"}, {0.004, "Subtle \xC2\xB7 0%"},
        {0.125, "Gentle \xC2\xB7 13%"}, {1.0, "Wild \xC2\xB7 100%"},    {0.0, "Subtle \xC2\xB7 0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(sceneMotionText(c.value), c.text) << c.value;
    EXPECT_EQ(sceneMotionAccessibilityValue(0.5), "Balanced, 50 percent");
    // Not a number has no whole percentage.
    EXPECT_NE(sceneMotionText(std::numeric_limits<double>::quiet_NaN()).find("--%"), std::string::npos);
    EXPECT_NE(sceneMotionText(std::numeric_limits<double>::infinity()).find("--%"), std::string::npos);
}
