// Text captions of Craft slots: the default look, the cache key, the outline,
// the glow and shadow passes, and that captions come from the worker while
// the slot keeps what it showed.

#include "craft/renderer/CraftTextCaption.h"
#include "CraftMediaRig.h"
#include "rendering/media/TextRasterizer.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using testing::CraftMediaRig;

// Starts with inverted bounds so the first matching pixel sets all four. Without a match they stay
// at 1 << 30 and -1, so a test has to check count before it relies on them.
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    double meanX = 0, meanY = 0;
    double count = 0;
};

// Scans tightly packed RGBA rows, four bytes to a pixel, and hands wanted a pointer to the red
// byte. Bounds are inclusive: ink in one column only gives right - left == 0. Row 0 is the top, so
// a smaller top means higher in the picture.
template <class Wanted> Ink inkOf(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, Wanted wanted)
{
    Ink ink;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
            if (!wanted(p)) continue;
            ink.left = std::min(ink.left, int(x)), ink.right = std::max(ink.right, int(x));
            ink.top = std::min(ink.top, int(y)), ink.bottom = std::max(ink.bottom, int(y));
            ink.meanX += x, ink.meanY += y, ink.count += 1;
        }
    // meanX and meanY hold sums up to here; with no ink they stay 0 instead of dividing by zero.
    if (ink.count > 0) ink.meanX /= ink.count, ink.meanY /= ink.count;
    return ink;
}

// The id is derived from the text, so equal texts give nodes with equal ids, and a test of the
// cache key has to change the id itself.
CraftNode textNode(std::string text, std::optional<CraftTextStyle> style = std::nullopt)
{
    CraftNode node = CraftNode::make(CraftNodeKind::text);
    // Must come before the next line, which moves text away.
    node.id = Uuid::nameBased("caption " + text);
    node.text = std::move(text);
    node.textStyle = std::move(style);
    return node;
}

CraftTextStyle dejaVu()
{
    CraftTextStyle style;
    style.fontName = "DejaVu Sans";
    return style;
}

TEST(CraftTextCaption, DefaultCaptionIsWhiteInkCentredInATransparent1024By256Texture)
{
    CraftMediaRig rig;
    auto provider = rig.provider();
    CraftNode node = textNode("VELORAMA");
    node.textStyle.reset();   // no style: the default ("SF Pro Display" through the fallback), bold 112, centred

    // The first call starts the caption on the worker and shows the empty texture meanwhile.
    EXPECT_EQ(provider->textTexture(node), rig.empty);
    // Waits for the finished texture, since the picture arrives on a later call than the one that
    // asked for it.
    ASSERT_TRUE(rig.pumpUntil([&] { return provider->cachedTexture() != nullptr; }));
    const auto texture = provider->textTexture(node);
    ASSERT_NE(texture, rig.empty);
    EXPECT_EQ(texture->width(), 1024u);
    EXPECT_EQ(texture->height(), 256u);
    EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba8Unorm_srgb);

    const auto picture = testing::readRgba8(*rig.device, *texture);
    EXPECT_EQ(picture.at(0, 0)[3], 0);
    EXPECT_EQ(picture.at(1023, 255)[3], 0);
    // Alpha above 200 leaves out faint antialiased edges, so the bounds describe solid ink.
    const Ink ink = inkOf(picture.rgba, 1024, 256, [](const uint8_t* p) { return p[3] > 200; });
    ASSERT_GT(ink.count, 2000);
    // The midpoint of the ink is compared with half the texture width, 1024 / 2 = 512. The
    // tolerance of 6 leaves room for glyphs whose ink is not symmetric within their advance.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 512.0, 6.0);
    // Set from the top of the box (row 26), inside it.
    EXPECT_GE(ink.top, 26);
    EXPECT_LE(ink.bottom, 230);
    // Pixels almost opaque and almost white in every channel have to make up over 90 % of the
    // solid ink, which a tinted or half-transparent fill would fail.
    const Ink white = inkOf(picture.rgba, 1024, 256, [](const uint8_t* p) { return p[3] > 250 && p[0] > 250 && p[1] > 250 && p[2] > 250; });
    EXPECT_GT(white.count, ink.count * 0.9);
}

TEST(CraftTextCaption, OneKeyRasterisesOnceAndAnyStyleChangeAgain)
{
    CraftMediaRig rig;
    auto provider = rig.provider();
    CraftNode node = textNode("Hold", dejaVu());
    // The counter keeps running, so the test compares differences from this value.
    const uint64_t before = rig.worker->rasterizer().rasterizeCount();
    provider->textTexture(node);
    provider->textTexture(node);   // pending: not asked again
    rig.drain();
    const auto first = provider->textTexture(node);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(provider->textTexture(node), first);
    rig.drain();
    // Eight calls so far, two while the caption was pending and six after it arrived, have cost
    // one rasterisation.
    EXPECT_EQ(rig.worker->rasterizer().rasterizeCount() - before, 1u);

    // Another colour is another caption; the old one stays on show until it arrives.
    node.textStyle->red = 0.2;
    // This call does two things: it asks for the recoloured caption and returns the previous
    // texture. Without it the drain below would have nothing new to finish.
    EXPECT_EQ(provider->textTexture(node), first);
    rig.drain();
    EXPECT_NE(provider->textTexture(node), first);
    EXPECT_EQ(rig.worker->rasterizer().rasterizeCount() - before, 2u);

    // The key follows the node id, the text and every style field.
    CraftNode other = node;
    other.id = Uuid::nameBased("another node");
    EXPECT_NE(craftCaption::key(other), craftCaption::key(node));
    other = node;
    other.text = "Hold!";
    EXPECT_NE(craftCaption::key(other), craftCaption::key(node));
    other = node;
    // A glow of zeros draws no glow pass, yet having one at all changes the key; the key tells an
    // absent style from an empty one.
    other.textStyle->glow = TextGlowStyle{0, 0, 0, 0, 0, 0};
    EXPECT_NE(craftCaption::key(other), craftCaption::key(node));
    // rfind with position 0 can match only at the start, so this checks that the key begins with
    // the node id.
    EXPECT_EQ(craftCaption::key(node).rfind(node.id.toString(), 0), 0u);
}

TEST(CraftTextCaption, StrokeOfThreeAt112PointsOutlinesTheFill)
{
    TextRasterizer rasterizer;
    CraftTextStyle style = dejaVu();
    style.fontSize = 112;
    const RgbaPicture plain = craftCaption::draw(rasterizer, "IHI", style);
    style.stroke = TextStrokeStyle{3, 1, 0, 0, 1};
    const RgbaPicture stroked = craftCaption::draw(rasterizer, "IHI", style);
    // Half coverage marks the edge of a shape, so both pictures are measured at the same point of
    // their antialiased border.
    auto inked = [](const uint8_t* p) { return p[3] > 127; };
    const Ink a = inkOf(plain.rgba, plain.width, plain.height, inked);
    const Ink b = inkOf(stroked.rgba, stroked.width, stroked.height, inked);
    ASSERT_GT(a.count, 0);
    // 3 % of 112 px centred on the contour: about 1.7 px beyond the fill on each side.
    EXPECT_NEAR((b.right - b.left) - (a.right - a.left), 3.36, 1.5);
    EXPECT_NEAR((b.bottom - b.top) - (a.bottom - a.top), 3.36, 1.5);
    // The fill stays (white inside the red outline).
    const Ink white = inkOf(stroked.rgba, stroked.width, stroked.height,
                            [](const uint8_t* p) { return p[3] > 250 && p[1] > 250; });
    EXPECT_GT(white.count, a.count * 0.5);
    // Width 0 draws no outline.
    style.stroke->width = 0;
    EXPECT_EQ(craftCaption::draw(rasterizer, "IHI", style).rgba, plain.rgba);
}

TEST(CraftTextCaption, GlowAndShadowPassesFollowTheirConditions)
{
    struct Case {
        const char* name;
        std::optional<TextGlowStyle> glow;
        std::optional<TextShadowStyle> shadow;
        craftCaption::Passes passes;
    };
    // A glow needs both a radius and an intensity above zero. A shadow needs alpha and at least
    // one of blur, x offset or y offset; a negative offset counts too, as the -3 case shows.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, {false, false}},
        {"glow", TextGlowStyle{8, 1, 1, 0, 0, 1}, std::nullopt, {true, false}},
        {"glow radius 0", TextGlowStyle{0, 1, 1, 0, 0, 1}, std::nullopt, {false, false}},
        {"glow intensity 0", TextGlowStyle{8, 0, 1, 0, 0, 1}, std::nullopt, {false, false}},
        {"shadow blurred", std::nullopt, TextShadowStyle{4, 0, 0, 0, 0, 0, 1}, {false, true}},
        {"shadow offset x", std::nullopt, TextShadowStyle{0, 3, 0, 0, 0, 0, 1}, {false, true}},
        {"shadow offset y", std::nullopt, TextShadowStyle{0, 0, -3, 0, 0, 0, 1}, {false, true}},
        {"shadow alpha 0", std::nullopt, TextShadowStyle{4, 3, 3, 0, 0, 0, 0}, {false, false}},
        {"shadow flat", std::nullopt, TextShadowStyle{0, 0, 0, 0, 0, 0, 1}, {false, false}},
        {"both", TextGlowStyle{8, 2, 0, 1, 0, 1}, TextShadowStyle{4, 2, 2, 0, 0, 0, 1}, {true, true}},
    };
    TextRasterizer rasterizer;
    CraftTextStyle base = dejaVu();
    base.fontSize = 64;
    const RgbaPicture plain = craftCaption::draw(rasterizer, "Glow", base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CraftTextStyle style = base;
        style.glow = c.glow;
        style.shadow = c.shadow;
        EXPECT_EQ(craftCaption::passesOf(style), c.passes);
        const uint64_t before = rasterizer.rasterizeCount();
        const RgbaPicture picture = craftCaption::draw(rasterizer, "Glow", style);
        // The flags add as 0 or 1: the text alone costs one rasterisation, glow or shadow one
        // more, and "both" makes three.
        EXPECT_EQ(rasterizer.rasterizeCount() - before, 1u + c.passes.glow + c.passes.shadow);
        // A style without under-passes draws exactly the plain caption.
        if (!c.passes.glow && !c.passes.shadow) EXPECT_EQ(picture.rgba, plain.rgba);
        else EXPECT_NE(picture.rgba, plain.rgba);
    }
}

TEST(CraftTextCaption, PositiveShadowOffsetLiesAboveTheText)
{
    TextRasterizer rasterizer;
    CraftTextStyle style = dejaVu();
    style.fontSize = 64;
    // With blur 0 the shadow is a sharp copy of the glyphs, so its top edge can be measured to the
    // pixel.
    style.shadow = TextShadowStyle{0, 0, 24, 1, 0, 0, 1};   // red, 24 px up
    const RgbaPicture picture = craftCaption::draw(rasterizer, "Shadow", style);
    const Ink red = inkOf(picture.rgba, picture.width, picture.height,
                          [](const uint8_t* p) { return p[3] > 200 && p[0] > 200 && p[1] < 60; });
    const Ink white = inkOf(picture.rgba, picture.width, picture.height,
                            [](const uint8_t* p) { return p[3] > 200 && p[0] > 200 && p[1] > 200; });
    ASSERT_GT(red.count, 0);
    ASSERT_GT(white.count, 0);
    EXPECT_LT(red.top, white.top);
    // Both tops belong to the same glyph shapes, so their distance is the offset itself: a shadow
    // starting at row 40 would put the text at row 64.
    EXPECT_NEAR(white.top - red.top, 24, 2);
}

} // namespace
} // namespace velorama
