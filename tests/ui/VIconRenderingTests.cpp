/*
 * Checks the icon table and the drawing of its paths. The names that must exist are gathered from
 * the symbol enum and the system-symbol list, and each one has to parse. The same names are then
 * drawn as a grid in a test window, and the pixels are read back cell by cell to see that the ink
 * stays in its square and that the small size resembles the large one.
 */
#include "ImGuiTestWindow.h"
#include "ui/VIconPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velorama::ui {
namespace {

using testing::ImGuiTestWindow;
using testing::Rgba;

// Every name the table must answer: each case's icon and each system-symbol name.
std::vector<std::string_view> requiredNames()
{
    std::vector<std::string_view> names;
    for (const VIconSymbol symbol : allVIconSymbols()) names.push_back(iconName(symbol));
    for (const auto name : systemSymbolNames()) names.push_back(name);
    // Different symbols may share one icon name, and unique() removes only neighbours that are
    // equal, so the list has to be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TEST(VIconPaths, EveryCaseAndSystemSymbolHasPathDataThatParses)
{
    const auto names = requiredNames();
    EXPECT_EQ(systemSymbolNames().size(), 42u);
    for (const auto name : names) {
        const auto data = iconPathData(name);
        // An assert and not an expect, because the next line dereferences the result.
        ASSERT_TRUE(data) << name;
        EXPECT_NO_THROW(parseVectorPath(*data)) << name;
        EXPECT_NE(iconPath(name), nullptr) << name;
    }
    EXPECT_FALSE(iconPathData("no-such-icon"));
    EXPECT_EQ(iconPath("no-such-icon"), nullptr);
}

constexpr int cell = 64;
constexpr int columns = 16;

struct Sheet {
    std::vector<Rgba> pixels;
    int width;
};

// Draws every name white on black, one per cell, the icon's square at the cell's
// offset (8, 8) so any ink outside it lands inside the same cell.
Sheet drawSheet(ImGuiTestWindow& window, const std::vector<std::string_view>& names, float size)
{
    auto pixels = window.frame([&] {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        for (size_t i = 0; i < names.size(); ++i) {
            // Fills the grid row by row. Icon 18 is in column 2 of row 1, so its square starts at
            // (2 * 64 + 8, 1 * 64 + 8) = (136, 72).
            const ImVec2 topLeft{float(int(i) % columns * cell + 8), float(int(i) / columns * cell + 8)};
            drawIcon(list, names[i], topLeft, size, IM_COL32_WHITE);
        }
    });
    return {std::move(pixels), window.width()};
}

// White ink on black makes the channels equal, so red alone gives the coverage from 0 to 1.
float inkAt(const Sheet& sheet, int x, int y) { return sheet.pixels[size_t(y) * sheet.width + x].r / 255.0f; }

TEST(VIconRendering, EachIconAt48PixelsInksItsSquareAndNothingOutside)
{
    const auto names = requiredNames();
    // The row count is rounded up, so a last row that is only partly filled still fits in the
    // window: 17 names need 2 rows.
    ImGuiTestWindow window(cell * columns, cell * int((names.size() + columns - 1) / columns));
    const Sheet sheet = drawSheet(window, names, 48);
    for (size_t i = 0; i < names.size(); ++i) {
        const int x0 = int(i) % columns * cell, y0 = int(i) / columns * cell;
        float inside = 0, outside = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                // The 48-pixel square covers offsets 8 to 55, leaving an 8-pixel margin on each
                // side of the cell.
                const bool inSquare = x >= 8 && x < 56 && y >= 8 && y < 56;
                (inSquare ? inside : outside) += inkAt(sheet, x0 + x, y0 + y);
            }
        EXPECT_GT(inside, 40.0f) << names[i] << " draws too little";
        // Compared exactly with zero, so even a faint smoothed edge pixel in the margin fails.
        EXPECT_EQ(outside, 0.0f) << names[i] << " inks outside its square";
    }
}

TEST(VIconRendering, A16PixelIconIsThe48PixelDrawingScaledDown)
{
    const auto names = requiredNames();
    ImGuiTestWindow window(cell * columns, cell * int((names.size() + columns - 1) / columns));
    const Sheet large = drawSheet(window, names, 48);
    const Sheet small = drawSheet(window, names, 16);
    for (size_t i = 0; i < names.size(); ++i) {
        const int x0 = int(i) % columns * cell + 8, y0 = int(i) / columns * cell + 8;
        // Box-filter the 48-pixel drawing to 16 × 16 and compare coverage.
        double difference = 0, inkLarge = 0, inkSmall = 0, product = 0, largeSquares = 0, smallSquares = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                float sum = 0;
                // Each small pixel corresponds to a 3 × 3 block of the large drawing, because 48 /
                // 16 = 3. Both drawings start at the same cell offset, so the blocks line up.
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) sum += inkAt(large, x0 + x * 3 + dx, y0 + y * 3 + dy);
                const double a = sum / 9.0, b = inkAt(small, x0 + x, y0 + y);
                difference += std::fabs(a - b);
                inkLarge += a;
                inkSmall += b;
                product += a * b;
                largeSquares += a * a;
                smallSquares += b * b;
            }
        // This is 1 when the two coverages are proportional, whatever their overall strength. The
        // ink ratio below therefore checks the total amount separately.
        const double correlation = product / std::sqrt(largeSquares * smallSquares);
        EXPECT_GT(correlation, 0.8) << names[i];
        // Thin diagonal strokes smooth to a little more ink at 16 pixels.
        EXPECT_NEAR(inkSmall / inkLarge, 1.0, 0.5) << names[i];
        // 256 is the number of small pixels, so this limits the mean coverage error per pixel.
        EXPECT_LT(difference / 256.0, 0.12) << names[i];
    }
}

} // namespace
} // namespace velorama::ui
