/*
 * Compares addOpaqueFill with ImGui's ordinary filled rectangle by rendering the same small scene
 * twice, once with each, and counting the pixels whose colours differ. Every case must come out
 * with none, whether the edges are whole or fractional, clipped, or the colour is translucent.
 */
#include "ImGuiTestWindow.h"
#include "ui/OpaqueFill.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velorama::ui {
namespace {

using testing::ImGuiTestWindow;
using testing::Rgba;

struct FillCase {
    const char* name;
    ImVec2 min, max;
    ImU32 colour;
    ImVec4 clip;   // pushed around the fill; zero size for none
};

// The cleared fill must leave exactly the pixels the drawn rectangle leaves,
// with what was drawn before it underneath and what comes after on top.
TEST(OpaqueFill, LeavesThePixelsOfTheDrawnRectangleInDrawOrder)
{
    ImGuiTestWindow window(160, 120);
    const FillCase cases[] = {
        {"whole pixels", {20, 10}, {140, 90}, IM_COL32(17, 17, 16, 255), {}},
        {"fractional edges", {20.3f, 10.6f}, {139.6f, 90.4f}, IM_COL32(200, 120, 40, 255), {}},
        {"within a clip rectangle", {0, 0}, {160, 120}, IM_COL32(30, 60, 90, 255), {40, 30, 100.5f, 70}},
        {"translucent, drawn as it is", {20, 10}, {140, 90}, IM_COL32(255, 255, 255, 100), {}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](const std::function<void(ImDrawList&)>& fill) {
            return window.frame([&] {
                ImDrawList& list = *ImGui::GetWindowDrawList();
                list.AddRectFilled({0, 0}, {80, 60}, IM_COL32(255, 0, 0, 255));
                // A value-initialised clip has z equal to x, which means no clip is pushed.
                const bool clipped = c.clip.z > c.clip.x;
                // The last argument intersects this clip with the one already in force.
                if (clipped) list.PushClipRect({c.clip.x, c.clip.y}, {c.clip.z, c.clip.w}, true);
                fill(list);
                if (clipped) list.PopClipRect();
                // Overlaps both the red square and the fill in each case, and is translucent, so a
                // fill that landed after it or failed to cover the red would change the blended
                // colour.
                list.AddRectFilled({60, 40}, {100, 80}, IM_COL32(0, 255, 0, 160));
            });
        };
        const std::vector<Rgba> drawn = draw([&](ImDrawList& list) { list.AddRectFilled(c.min, c.max, c.colour); });
        const std::vector<Rgba> cleared = draw([&](ImDrawList& list) { addOpaqueFill(list, c.min, c.max, c.colour); });
        int differing = 0;
        // Alpha is left out of the comparison; only the visible colour has to match.
        for (size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i].r != cleared[i].r || drawn[i].g != cleared[i].g || drawn[i].b != cleared[i].b) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
} // namespace velorama::ui
