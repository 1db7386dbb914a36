#include "model/catalog/VisualLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr ContentSize canvas{1920, 1080};

VisualLayer imageLayer(int64_t width, int64_t height, VisualContentMode mode)
{
    VisualLayer layer;
    layer.kind = VisualLayerKind::image;
    layer.contentMode = mode;
    layer.media = MediaReference{.relativePath = "a.png", .pixelWidth = width, .pixelHeight = height};
    return layer;
}

VisualLayer textLayer(std::optional<std::string> text, double size = 100, double tracking = 0, double spacing = 0)
{
    VisualLayer layer;
    layer.kind = VisualLayerKind::text;
    if (text) {
        TextLayerContent content = TextLayerContent::defaultContent();
        content.text = *text;
        content.fontSize = size;
        content.tracking = tracking;
        content.lineSpacing = spacing;
        layer.text = content;
    }
    return layer;
}

void expectSize(ContentSize actual, double width, double height)
{
    EXPECT_NEAR(actual.width, width, 1e-9);
    EXPECT_NEAR(actual.height, height, 1e-9);
}

TEST(VisualLayerGeometry, ContentModesFitMediaIntoTheCanvas)
{
    struct Case {
        VisualContentMode mode;
        double width, height;
    };
    for (const Case& c : {Case{VisualContentMode::fit, 1920, 960}, Case{VisualContentMode::fill, 2160, 1080},
                          Case{VisualContentMode::stretch, 1920, 1080}, Case{VisualContentMode::original, 1000, 500}}) {
        SCOPED_TRACE(rawValue(c.mode));
        expectSize(imageLayer(1000, 500, c.mode).contentSize(canvas), c.width, c.height);
        expectSize(fittedSize(c.mode, {1000, 500}, canvas), c.width, c.height);
    }
    // Media of 0 × 0 is one pixel square, so fitting shows a square.
    expectSize(imageLayer(0, 0, VisualContentMode::fit).intrinsicContentSize(canvas), 1, 1);
    expectSize(imageLayer(0, 0, VisualContentMode::fit).contentSize(canvas), 1080, 1080);
    // Without media, and for worlds, the natural size is the target in every mode.
    VisualLayer bare = imageLayer(10, 10, VisualContentMode::original);
    bare.media.reset();
    expectSize(bare.contentSize(canvas), 1920, 1080);
    VisualLayer world;
    world.contentMode = VisualContentMode::original;
    expectSize(world.contentSize(canvas), 1920, 1080);
    // A natural size that is not positive gives the target.
    expectSize(fittedSize(VisualContentMode::original, {0, 5}, canvas), 1920, 1080);
    expectSize(fittedSize(VisualContentMode::fit, {nan, 5}, canvas), 1920, 1080);

    EXPECT_TRUE(isImageLike(VisualLayerKind::image));
    EXPECT_TRUE(isImageLike(VisualLayerKind::animatedImage));
    EXPECT_FALSE(isImageLike(VisualLayerKind::video));
    EXPECT_FALSE(isImageLike(VisualLayerKind::text));
    EXPECT_FALSE(isImageLike(VisualLayerKind::generated));
}

TEST(VisualLayerGeometry, TextSizeIsEstimatedFromCharactersAndLines)
{
    expectSize(textLayer("ab\nabcd", 100, 0, 10).intrinsicContentSize(canvas), 232, 246);
    expectSize(textLayer("", 100).intrinsicContentSize(canvas), 1, 118);
    expectSize(textLayer(std::nullopt).intrinsicContentSize(canvas), 1, 1);
    expectSize(textLayer(std::nullopt).contentSize(canvas), 1080, 1080);
    // A trailing line feed adds an empty line; negative tracking widens like positive.
    expectSize(textLayer("abc\n", 10, -2, 3).intrinsicContentSize(canvas), 3 * 10 * 0.58 + 6, 2 * 11.8 + 3);
    // Emoji with skin-tone modifiers, a family joined by zero-width joiners and
    // a letter with a combining accent each count as one character.
    const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBF\xF0\x9F\x99\x8C\xF0\x9F\x8F\xBB";
    expectSize(textLayer(emoji, 100).intrinsicContentSize(canvas), 3 * 58.0, 118);
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string joined = family;
    joined.append("e\xCC\x81");
    expectSize(textLayer(joined, 100).intrinsicContentSize(canvas), 2 * 58.0, 118);
}

TEST(VisualLayerGeometry, ClampPullsEachComponentIntoItsRange)
{
    LayerTransform t{5, -4, 0.5, -0.2, 0, 250, 40000, 1.5};
    t.clamp();
    EXPECT_EQ(t, (LayerTransform{4, -4, 0.5, 0, 0.001, 100, 36000, 1}));
    LayerTransform low{-9, 9, 2, 2, 1000, -1, -40000, -0.5};
    low.clamp();
    EXPECT_EQ(low, (LayerTransform{-4, 4, 1, 1, 100, 0.001, -36000, 0}));
    LayerTransform withNaN{nan, 0.5, 0.5, 0.5, 1, 1, 0, 1};
    withNaN.clamp();
    EXPECT_TRUE(std::isnan(withNaN.positionX));
}

TEST(VisualLayerGeometry, NormalizedClipRange)
{
    struct Case {
        const char* what;
        double start;
        std::optional<double> end;
        double duration;
        ClipRange expected;
    };
    const Case cases[] = {
        {"start near the end", 9.99, std::nullopt, 10, {9.95, 10}},
        {"end before start", 4, 2, 10, {4, 4.05}},
        {"NaN start", nan, 6, 10, {0, 6}},
        {"negative start", -3, std::nullopt, 10, {0, 10}},
        {"short media", 0, std::nullopt, 0.02, {0, 0.02}},
        {"NaN duration", 1, 2, nan, {0, 0}},
        {"negative duration", 1, 2, -5, {0, 0}},
        {"infinite duration", 1, 2, std::numeric_limits<double>::infinity(), {0, 0}},
        {"end past the media", 1, 50, 10, {1, 10}},
        {"NaN end", 1, nan, 10, {1, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipRange range = normalizedClipRange(c.start, c.end, c.duration);
        EXPECT_NEAR(range.start, c.expected.start, 1e-12);
        EXPECT_NEAR(range.end, c.expected.end, 1e-12);
    }
}

TEST(VisualLayerGeometry, ClipPlaybackPosition)
{
    struct Case {
        const char* what;
        bool loops;
        bool backward;
        double elapsed;
        ClipRange clip;
        double expected;
    };
    const ClipRange clip{2, 4};
    const Case cases[] = {
        {"looping forward", true, false, 5, clip, 3},
        {"looping backward", true, true, 5, clip, 2.9999},
        {"held forward", false, false, 10, clip, 3.9999},
        {"held backward", false, true, 10, clip, 2},
        {"NaN forward", true, false, nan, clip, 2},
        {"NaN backward", false, true, nan, clip, 3.9999},
        {"negative forward", false, false, -1, clip, 2},
        {"negative backward", true, true, -1, clip, 3.9999},
        {"end equals start", true, false, 1, {3, 3}, 3},
        {"end before start", false, true, 1, {3, 2}, 3},
        {"NaN end", false, false, 1, {3, nan}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(clipPlaybackPosition(c.loops, c.backward, c.elapsed, c.clip), c.expected, 1e-9);
    }
}

} // namespace
} // namespace velorama
