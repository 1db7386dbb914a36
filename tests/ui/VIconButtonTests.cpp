/*
 * Tests the icon button at two levels. The colour choice and the hover easing are checked as plain
 * functions, with no window. One frame is then drawn into a test window and its pixels are counted
 * to see which colour each widget used and how much room the button took.
 */
#include "ImGuiTestWindow.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/VIconButton.h"
#include "ui/VIconLabel.h"

#include <gtest/gtest.h>

namespace velorama::ui {
namespace {

void expectColor(const ImVec4& actual, const ImVec4& expected, const std::string& what)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
    EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
}

TEST(VIconButton, ColourFollowsDestructiveThenActiveThenHovered)
{
    struct Row {
        bool destructive, active;
        float hover;
        ImVec4 icon;
        float fillOpacity;
    };
    // The rows fix the precedence: destructive beats active, and active beats hover for the icon
    // colour. The fill depends on hover alone, so an active button that is not hovered has an
    // accent icon and no fill.
    const Row rows[] = {
        {true, true, 0, SystemColor::red, 0},
        {true, false, 1, SystemColor::red, 0.07f},
        {false, true, 1, DirectTheme::accent, 0.07f},
        {false, true, 0, DirectTheme::accent, 0},
        {false, false, 1, SystemColor::primaryText, 0.07f},
        {false, false, 0, SystemColor::secondaryText, 0},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.destructive ? "destructive " : "") + (row.active ? "active " : "") +
                                 "hover " + std::to_string(row.hover);
        const auto colors = vIconButtonColors(row.destructive, row.active, row.hover);
        expectColor(colors.icon, row.icon, what);
        EXPECT_FLOAT_EQ(colors.fill.w, row.fillOpacity) << what;
    }
}

// The progress variable carries the state between calls, and the return value is the eased form of
// it. Linear progress after 0.03 s of 0.12 s would be 0.25, so an ease-out must already be above
// that. The next 0.09 s completes the 0.12 s, and further time stays at 1. Leaving mirrors this,
// falling below the linear 0.75 after 0.03 s.
TEST(VIconButton, HoverEasesOutOverTwelveHundredths)
{
    float progress = 0;
    const float early = advanceHover(progress, true, 0.03f);
    EXPECT_GT(early, 0.25f) << "ease-out moves most at the start";
    EXPECT_LT(early, 1.0f);
    EXPECT_FLOAT_EQ(advanceHover(progress, true, 0.09f), 1.0f);
    EXPECT_FLOAT_EQ(advanceHover(progress, true, 0.5f), 1.0f);
    const float leaving = advanceHover(progress, false, 0.03f);
    EXPECT_LT(leaving, 0.75f);
    EXPECT_GT(leaving, 0.0f);
    EXPECT_FLOAT_EQ(advanceHover(progress, false, 0.09f), 0.0f);
}

// Counts pixels near a colour in a square.
int countNear(const testing::ImGuiTestWindow& window, const std::vector<testing::Rgba>& pixels, ImVec2 topLeft,
              int side, const ImVec4& color)
{
    int count = 0;
    for (int y = int(topLeft.y); y < int(topLeft.y) + side; ++y)
        for (int x = int(topLeft.x); x < int(topLeft.x) + side; ++x) {
            const auto p = window.at(pixels, x, y);
            // Each channel may be off by less than 6 levels of 255, so for a green of 0.9 (229.5)
            // the values 224 to 235 count. Edge pixels blended with the background mostly fall
            // outside this, hence the low minimum counts below.
            if (std::abs(p.r - color.x * 255) < 6 && std::abs(p.g - color.y * 255) < 6 && std::abs(p.b - color.z * 255) < 6)
                ++count;
        }
    return count;
}

TEST(VIconButton, DrawsInTheCallersOrItsOwnColourAndTakesItsSquare)
{
    testing::ImGuiTestWindow window(200, 120);
    bool pressed = false;
    ImVec2 iconAt, buttonAt, buttonEnd;
    const ImVec4 caller{0.2f, 0.9f, 0.4f, 1.0f};
    const auto pixels = window.frame([&] {
        iconAt = ImGui::GetCursorScreenPos();
        ImGui::PushStyleColor(ImGuiCol_Text, caller);
        VIcon(VIconSymbol::settings, 40, VIconEmphasis::hero);
        // Popped before the button is drawn, so the button cannot pick up the caller's colour and
        // must show its own accent.
        ImGui::PopStyleColor();
        buttonAt = ImGui::GetCursorScreenPos();
        pressed = VIconButton(VIconSymbol::freeze, "Freeze", true, std::nullopt, [] {});
        // ImGui reports the rectangle of the last item only, so this has to be read before the
        // label is submitted.
        buttonEnd = ImGui::GetItemRectMax();
        VIconLabel("Label", VIconSymbol::add, 16);
    });
    EXPECT_FALSE(pressed);
    EXPECT_GT(countNear(window, pixels, iconAt, 40, caller), 20);
    EXPECT_FLOAT_EQ(buttonEnd.x - buttonAt.x, vIconButtonSide);
    EXPECT_FLOAT_EQ(buttonEnd.y - buttonAt.y, vIconButtonSide);
    EXPECT_GT(countNear(window, pixels, buttonAt, 32, DirectTheme::accent), 10);
}

} // namespace
} // namespace velorama::ui
