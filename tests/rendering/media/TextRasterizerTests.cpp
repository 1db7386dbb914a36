// The text rasteriser with the fonts installed here (DejaVu Sans, Inter):
// font choice and fallback, alignment of several lines in the box, spacing,
// outline, shadow, and texts too large to draw.

#include "rendering/media/TextRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

// The extent of the matching pixels, as inclusive pixel indices, so right - left is one less than
// the width in pixels. The starting values lie outside any picture, so the first match replaces
// all four. With no match they stay, and the differences mean nothing: check any() before using
// them.
struct InkBounds {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    double centroidY = 0.0;
    bool any() const { return right >= 0; }
};

// Where pixels matching `wanted` lie within rows [fromRow, toRow).
template <class Wanted>
InkBounds inkBounds(const RgbaPicture& picture, Wanted wanted, int fromRow = 0, int toRow = -1)
{
    InkBounds b;
    double weight = 0.0;
    // The default of -1 stands for the whole height.
    if (toRow < 0) toRow = int(picture.height);
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < int(picture.width); ++x) {
            const uint8_t* p = picture.rgba.data() + (size_t(y) * picture.width + size_t(x)) * 4;
            if (!wanted(p)) continue;
            b.left = std::min(b.left, x), b.right = std::max(b.right, x);
            b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            b.centroidY += y, weight += 1;
        }
    // Without a match the sum stays 0 instead of becoming NaN from 0 / 0.
    if (weight > 0) b.centroidY /= weight;
    return b;
}

// Cutting at about half coverage leaves out the faint antialiased rim, so bounds stay close to the
// glyph's real edge.
auto opaque = [](const uint8_t* p) { return p[3] > 128; };

TextRasterStyle dejaVu(const std::string& text, double size = 48)
{
    TextRasterStyle style;
    style.text = text;
    style.fontName = "DejaVu Sans";
    style.fontSize = size;
    style.color = {1, 1, 1, 1};
    return style;
}

TEST(TextRasterizer, FontsResolveByExactFamilyThenTheFallbackChain)
{
    TextRasterizer rasterizer;
    EXPECT_EQ(rasterizer.resolveFont("DejaVu Sans", TextWeightValue::regular)->filename(), "DejaVuSans.ttf");
    EXPECT_EQ(rasterizer.resolveFont("dejavu sans", TextWeightValue::bold)->filename(), "DejaVuSans-Bold.ttf");
    // A family fontconfig would only approximate is not taken: the chain's first installed family is.
    const auto fallback = rasterizer.resolveFont("SF Pro Display", TextWeightValue::regular);
    ASSERT_TRUE(fallback);
    const auto inter = rasterizer.resolveFont("Inter", TextWeightValue::regular);
    // Without Inter on the machine the chain is expected to reach DejaVu Sans, so the test holds
    // either way.
    EXPECT_EQ(*fallback, inter ? *inter : *rasterizer.resolveFont("DejaVu Sans", TextWeightValue::regular));
    TextRasterizer dejaVuOnly({"No Such Family", "DejaVu Sans"});
    // rfind with position 0 is a prefix test: it yields 0 only if the name starts with
    // "DejaVuSans". Any weight's file passes, since which one serves light depends on what is
    // installed.
    EXPECT_EQ(dejaVuOnly.resolveFont("SF Pro Display", TextWeightValue::light)->filename().string().rfind("DejaVuSans", 0), 0u);
    EXPECT_EQ(openTypeWeight(TextWeightValue::light), 300);
    EXPECT_EQ(openTypeWeight(TextWeightValue::semibold), 600);

    // An unknown family still draws.
    TextRasterStyle unknown = dejaVu("Velorama");
    unknown.fontName = "SF Pro Display";
    const TextRaster raster = rasterizer.rasterize(unknown);
    EXPECT_TRUE(inkBounds(raster.picture, opaque).any());
    // The raster names the file it was really drawn with, not the family asked for.
    EXPECT_EQ(raster.fontFile, *fallback);
}

TEST(TextRasterizer, LinesAlignInTheBox)
{
    TextRasterizer rasterizer;
    for (const auto alignment : allTextAlignmentValues) {
        SCOPED_TRACE(rawValue(alignment));
        // Lines of clearly different width: the short one shows the alignment, as the long one
        // nearly fills the box in every case.
        TextRasterStyle style = dejaVu("Wide first line\nHi", 64);
        style.alignment = alignment;
        const TextRaster r = rasterizer.rasterize(style);
        ASSERT_GT(r.picture.width, 0u);
        // Two lines of equal height split at the middle of the box, so each half holds the ink of
        // one line.
        const int middle = int(r.boxY + r.boxHeight / 2);
        const InkBounds first = inkBounds(r.picture, opaque, int(r.boxY), middle);
        const InkBounds second = inkBounds(r.picture, opaque, middle, int(r.boxY + r.boxHeight));
        ASSERT_TRUE(first.any() && second.any());
        const double tolerance = 0.12 * style.fontSize;   // the glyphs' side bearings
        if (alignment == TextAlignmentValue::left) {
            EXPECT_NEAR(first.left, r.boxX, tolerance);
            EXPECT_NEAR(second.left, r.boxX, tolerance);
        } else if (alignment == TextAlignmentValue::right) {
            EXPECT_NEAR(first.right, r.boxX + r.boxWidth, tolerance);
            EXPECT_NEAR(second.right, r.boxX + r.boxWidth, tolerance);
        } else {
            EXPECT_NEAR((first.left + first.right) / 2.0, r.boxX + r.boxWidth / 2, tolerance);
            EXPECT_NEAR((second.left + second.right) / 2.0, r.boxX + r.boxWidth / 2, tolerance);
        }
        // Confirms that the halves really caught different lines, the short one below.
        EXPECT_LT(second.right - second.left, first.right - first.left);
    }
}

TEST(TextRasterizer, TrackingAndLineSpacingGrowTheBox)
{
    TextRasterizer rasterizer;
    const TextRaster plain = rasterizer.rasterize(dejaVu("ABCD\nEF"));
    TextRasterStyle spaced = dejaVu("ABCD\nEF");
    // The box follows its widest line, ABCD: 4 × 10 = 40. Tracking between glyphs alone would give
    // 30, and the growth of EF, 20, does not show.
    spaced.tracking = 10;
    spaced.lineSpacing = 30;
    const TextRaster wide = rasterizer.rasterize(spaced);
    EXPECT_NEAR(wide.boxWidth - plain.boxWidth, 40.0, 0.01);    // after each of the four glyphs
    EXPECT_NEAR(wide.boxHeight - plain.boxHeight, 30.0, 0.01);  // one gap between two lines

    const TextRaster empty = rasterizer.rasterize(dejaVu(""));
    // Empty text still gets a box of at least one by one, so sizes derived from it are never zero.
    EXPECT_GE(empty.boxWidth, 1.0);
    EXPECT_GE(empty.boxHeight, 1.0);
    EXPECT_FALSE(inkBounds(empty.picture, opaque).any());
}

TEST(TextRasterizer, AnOutlineSurroundsTheFill)
{
    TextRasterizer rasterizer;
    TextRasterStyle style = dejaVu("I", 96);
    style.color = {1, 0, 0, 1};
    const TextRaster fill = rasterizer.rasterize(style);
    // The width is a percentage of the font size: 8 / 96 × 100 is about 8.33, which at size 96 is
    // 8 px again.
    style.stroke = TextRasterStroke{-(8.0 / 96.0) * 100.0, {0, 0, 1, 1}};   // 8 px, outline and fill
    const TextRaster stroked = rasterizer.rasterize(style);
    // The strict thresholds skip pixels where red and blue blend, which is part of why the widths
    // below get 2.5 px of slack.
    auto red = [](const uint8_t* p) { return p[0] > 200 && p[2] < 60; };
    auto blue = [](const uint8_t* p) { return p[2] > 200 && p[0] < 60; };
    const InkBounds fillInk = inkBounds(fill.picture, red);
    const InkBounds outline = inkBounds(stroked.picture, blue);
    const InkBounds inner = inkBounds(stroked.picture, red);
    ASSERT_TRUE(fillInk.any() && outline.any() && inner.any());
    // The same box; the outline reaches 4 px outside the glyph, the fill stays inside.
    EXPECT_DOUBLE_EQ(stroked.boxWidth, fill.boxWidth);
    const double fillWidth = fillInk.right - fillInk.left;
    EXPECT_NEAR(outline.right - outline.left, fillWidth + 8, 2.5);
    EXPECT_NEAR(inner.right - inner.left, fillWidth - 8, 2.5);

    // A positive width is the outline alone: the inside stays empty.
    style.stroke->widthPercent = -style.stroke->widthPercent;
    // The fill colour is still red here, so a single red pixel would mean the fill was drawn.
    EXPECT_FALSE(inkBounds(rasterizer.rasterize(style).picture, red).any());
}

TEST(TextRasterizer, AShadowFallsWhereItsOffsetSays)
{
    TextRasterizer rasterizer;
    for (const double offsetY : {-20.0, 20.0}) {   // y up: −20 is down on screen
        TextRasterStyle style = dejaVu("H", 72);
        // No sideways offset, so whatever shows to the left and right of the glyph comes from the
        // blur alone.
        style.shadow = TextRasterShadow{6, 0, offsetY, {0, 1, 0, 1}};
        const TextRaster r = rasterizer.rasterize(style);
        auto white = [](const uint8_t* p) { return p[0] > 200 && p[2] > 200; };
        // Low limits on green and alpha catch the faint rim of the blur, while the limit on red
        // keeps out the white glyph and its blended edges.
        auto green = [](const uint8_t* p) { return p[1] > 40 && p[0] < 30 && p[3] > 20; };
        const InkBounds glyph = inkBounds(r.picture, white);
        const InkBounds shadow = inkBounds(r.picture, green);
        ASSERT_TRUE(glyph.any() && shadow.any());
        // The glyph hides part of the shadow, so the visible part's centre lies a little further out.
        EXPECT_NEAR(shadow.centroidY - glyph.centroidY, -offsetY, 8.0) << offsetY;
        // Blurred: it spreads past the glyph sideways too.
        EXPECT_LT(shadow.left, glyph.left);
        EXPECT_GT(shadow.right, glyph.right);
    }
}

TEST(TextRasterizer, TextsBeyondThePictureLimitsAreMeasuredNotDrawn)
{
    TextRasterizer rasterizer;
    // 400 letters pass 16384 px once they average 41 px each, far below what size 4000 gives.
    TextRasterStyle style = dejaVu(std::string(400, 'W'), 4000);
    const TextRaster r = rasterizer.rasterize(style);
    EXPECT_TRUE(r.picture.rgba.empty());
    EXPECT_GT(r.boxWidth, 16384.0);
    // A size that is not a number must still end in a drawn picture.
    style.fontSize = std::nan("");
    style.text = "x";
    EXPECT_FALSE(rasterizer.rasterize(style).picture.rgba.empty());
    // The text that was only measured counts as well.
    EXPECT_EQ(rasterizer.rasterizeCount(), 2u);
}

} // namespace
} // namespace velorama
