/*
 * Checks the pure calculations behind the preview: the 16:9 box fitted into a given space, and the
 * text and colour of its labels. No window or GPU is needed, as each function is called directly
 * with numbers and its result compared.
 */
#include "ui/DirectTheme.h"
#include "ui/PreviewSurfaceLayout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velorama;
using namespace velorama::ui;

namespace {

TEST(PreviewSurfaceLayout, FitsTheLargestCentredSixteenByNineBox)
{
    // Width is the limit here: 800 * 9 / 16 = 450, and the 150 left over splits into 75 above and
    // below.
    const auto box43 = fitPreviewBox(800, 600);
    ASSERT_TRUE(box43);
    EXPECT_FLOAT_EQ(box43->size.x, 800);
    EXPECT_FLOAT_EQ(box43->size.y, 450);
    EXPECT_FLOAT_EQ(box43->origin.x, 0);
    EXPECT_FLOAT_EQ(box43->origin.y, 75);

    // Height is the limit here: 900 * 16 / 9 = 1600, leaving 500, or 250 on each side.
    const auto wide = fitPreviewBox(2100, 900);
    ASSERT_TRUE(wide);
    EXPECT_FLOAT_EQ(wide->size.x, 1600);
    EXPECT_FLOAT_EQ(wide->size.y, 900);
    EXPECT_FLOAT_EQ(wide->origin.x, 250);
    EXPECT_FLOAT_EQ(wide->origin.y, 0);

    // A space with a zero, negative or NaN side yields no box at all.
    for (const auto& [w, h] : {std::pair{0.0f, 0.0f}, std::pair{100.0f, 0.0f}, std::pair{-5.0f, 100.0f},
                               std::pair{std::numeric_limits<float>::quiet_NaN(), 10.0f}})
        EXPECT_FALSE(fitPreviewBox(w, h)) << w << "x" << h;
}

TEST(PreviewSurfaceLayout, FrameRateLabelColoursOnTheUnroundedRate)
{
    const ImVec4 dimWhite{1, 1, 1, 0.66f};
    ImVec4 red = SystemColor::red;
    red.w = 0.88f;
    struct Case {
        bool telemetry;
        double fps;
        const char* text;
        ImVec4 color;
    };
    // The text is rounded but the colour is not: 44.9 and 45.0 both read "45 FPS", yet only the
    // first is red. The highlight covers 45 up to, but not including, 55. Without telemetry, or
    // with a rate that is not finite, a dash replaces the number.
    const Case cases[] = {
        {true, 44.9, "45 FPS", red},
        {true, 44.5, "45 FPS", red},
        {true, 45.0, "45 FPS", DirectTheme::accentHighlight},
        {true, 54.9, "55 FPS", DirectTheme::accentHighlight},
        {true, 55.0, "55 FPS", dimWhite},
        {true, 59.5, "60 FPS", dimWhite},
        {false, 30.0, "— FPS", dimWhite},
        {true, std::numeric_limits<double>::quiet_NaN(), "— FPS", dimWhite},
        {true, std::numeric_limits<double>::infinity(), "— FPS", dimWhite},
    };
    for (const auto& c : cases) {
        const PreviewLabel label = frameRateLabel(c.telemetry, c.fps);
        EXPECT_EQ(label.text, c.text) << c.fps;
        EXPECT_FLOAT_EQ(label.color.x, c.color.x) << c.fps;
        EXPECT_FLOAT_EQ(label.color.y, c.color.y) << c.fps;
        EXPECT_FLOAT_EQ(label.color.z, c.color.z) << c.fps;
        EXPECT_FLOAT_EQ(label.color.w, c.color.w) << c.fps;
    }
}

TEST(PreviewSurfaceLayout, InputAndResolutionTexts)
{
    // The identifier "a" appears twice on purpose; the first match supplies the name.
    const std::vector<AudioSourceDescriptor> sources = {{"a", "Desk Mic"}, {"b", "Line In"}, {"a", "Second A"}};
    EXPECT_EQ(inputLabel(sources, std::nullopt), "No Input");
    EXPECT_EQ(inputLabel(sources, std::string("zzz")), "Audio Input");
    EXPECT_EQ(inputLabel(sources, std::string("a")), "Desk Mic");
    // Equal heights read as native; otherwise the flag chooses between AUTO and FIXED.
    EXPECT_EQ(resolutionSummary(1080, 1080, true), "NATIVE 1080p");
    EXPECT_EQ(resolutionSummary(720, 1080, true), "AUTO 720p → 1080p");
    EXPECT_EQ(resolutionSummary(720, 1080, false), "FIXED 720p → 1080p");
}

} // namespace
