#include "ui/DirectControllerGlyph.h"

#include "ui/ImGuiTestWindow.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using Glyph = ui::DirectControllerGlyph;
using Kind = Glyph::Part::Kind;

void expectNear(ImVec2 actual, ImVec2 expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
}

// The drawing's table on a 200 by 120 rectangle at (10, 20): u = 2, v = 2.
TEST(DirectControllerGlyph, PartsFollowTheGrid)
{
    const auto parts = Glyph::parts({10, 20}, {200, 120});
    ASSERT_EQ(parts.size(), 17u);
    auto at = [](float x, float y) { return ImVec2{10 + 2 * x, 20 + 2 * y}; };
    EXPECT_EQ(parts[0].kind, Kind::roundedRect);
    expectNear(parts[0].min, at(1, 3), "body");
    expectNear(parts[0].max, at(99, 57), "body");
    expectNear(parts[0].corner, {12, 12}, "corner");
    expectNear(parts[1].min, at(9, 14), "left platter");
    expectNear(parts[2].max, at(25, 30), "left centre");
    expectNear(parts[3].min, at(65, 14), "right platter");
    expectNear(parts[4].min, at(75, 24), "right centre");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(parts[size_t(i)].kind, Kind::ellipse);
    const float pads[] = {9, 18, 27, 65, 74, 83};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(parts[size_t(5 + i)].kind, Kind::rect);
        expectNear(parts[size_t(5 + i)].min, at(pads[i], 46), "pad");
        expectNear(parts[size_t(5 + i)].max, at(pads[i] + 6, 50), "pad");
    }
    const float faders[] = {43, 50, 57};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[size_t(11 + i)].kind, Kind::line);
        expectNear(parts[size_t(11 + i)].min, at(faders[i], 14), "fader");
        expectNear(parts[size_t(11 + i)].max, at(faders[i], 43), "fader");
    }
    const float caps[][2] = {{22, 40.5f}, {29, 47.5f}, {36, 54.5f}};
    for (int i = 0; i < 3; ++i) {
        expectNear(parts[size_t(14 + i)].min, at(caps[i][1], caps[i][0]), "cap");
        expectNear(parts[size_t(14 + i)].max, at(caps[i][1] + 5, caps[i][0]), "cap");
    }
}

// Drawn large: the platter's ring is lit, the space inside it stays dark.
TEST(DirectControllerGlyph, IsStrokedNotFilled)
{
    ImGuiTestWindow window(420, 260);
    const auto pixels = window.frame([] {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        Glyph::draw(*ImGui::GetWindowDrawList(), origin, {400, 240}, IM_COL32(255, 255, 255, 255), 1.6f);
    });
    // u = 4, v = 4: the left platter spans x 36…140, y 56…160, its centre ring 76…100.
    EXPECT_GT(window.at(pixels, 88, 56).r, 100);   // on the outer ring
    EXPECT_LT(window.at(pixels, 60, 108).r, 20);   // inside it
    EXPECT_LT(window.at(pixels, 200, 20).r, 20);   // inside the body, above the faders
    EXPECT_GT(window.at(pixels, 172, 80).r, 100);  // the first fader (x = 43u)
}

} // namespace
} // namespace velorama::testing
