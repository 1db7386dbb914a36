// The playback and text rules of the inspector, apart from drawing.

#include "composition/editor/ClipPlaybackRules.h"
#include "composition/editor/TextInspectorRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velorama::editor {
namespace {

VisualLayer video(double duration, double start = 0, std::optional<double> end = std::nullopt)
{
    VisualLayer layer;
    layer.kind = VisualLayerKind::video;
    layer.media = MediaReference{};
    layer.media->durationSeconds = duration;
    layer.startOffsetSeconds = start;
    layer.endOffsetSeconds = end;
    return layer;
}

TEST(ClipTrimRows, RangesOfInAndOutFollowTheNormalisedClip)
{
    const ClipTrimRows plain = clipTrimRows(video(10));
    EXPECT_TRUE(plain.showsTrimRows());
    EXPECT_DOUBLE_EQ(plain.clip.start, 0);
    EXPECT_DOUBLE_EQ(plain.clip.end, 10);
    EXPECT_DOUBLE_EQ(plain.inMinimum, 0);
    EXPECT_DOUBLE_EQ(plain.inMaximum, 9.95);
    EXPECT_DOUBLE_EQ(plain.outMinimum, 0.05);
    EXPECT_DOUBLE_EQ(plain.outMaximum, 10);

    // A start near the end is held 0.05 s before it; Out has no room left.
    const ClipTrimRows late = clipTrimRows(video(10, 9.99));
    EXPECT_DOUBLE_EQ(late.clip.start, 9.95);
    EXPECT_DOUBLE_EQ(late.outMinimum, 10);
    EXPECT_DOUBLE_EQ(late.outMaximum, 10);

    // No media, a still, or a negative duration: nothing to trim.
    VisualLayer missing = video(10);
    missing.media.reset();
    for (const VisualLayer& layer : {missing, video(0), video(-4), video(std::nan(""))}) {
        const ClipTrimRows rows = clipTrimRows(layer);
        EXPECT_FALSE(rows.showsTrimRows());
        EXPECT_DOUBLE_EQ(rows.clip.end, 0);
        EXPECT_DOUBLE_EQ(rows.inMaximum, 0);
    }
}

TEST(ClipProgress, TotalNeverZeroValueNeverNegative)
{
    EXPECT_DOUBLE_EQ(clipProgressTotal({0, 0}), 0.001);
    EXPECT_DOUBLE_EQ(clipProgressTotal({2, 2.0005}), 0.001);
    EXPECT_DOUBLE_EQ(clipProgressTotal({3, 1}), 0.001);
    EXPECT_DOUBLE_EQ(clipProgressTotal({1, 4}), 3);
    EXPECT_DOUBLE_EQ(clipProgressValue({1, 4}, 0.5), 0);
    EXPECT_DOUBLE_EQ(clipProgressValue({1, 4}, 2.5), 1.5);
}

TEST(PlaybackRates, ReverseKeepsTheSpeedAndSpeedKeepsTheDirection)
{
    struct Case {
        double rate;
        bool reverse;
        double result;
    };
    const Case cases[] = {
        {0.05, true, -0.1}, {-0.1, false, 0.1}, {2, true, -2}, {-2, false, 2},
        {0, true, -0.1},    {-0.1, true, -0.1}, {1, false, 1}, {-4, false, 4},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(reversedPlaybackRate(c.rate, c.reverse), c.result) << c.rate;
    EXPECT_DOUBLE_EQ(speedPlaybackRate(-1, 1.5), -1.5);
    EXPECT_DOUBLE_EQ(speedPlaybackRate(0.5, 1.5), 1.5);
    EXPECT_DOUBLE_EQ(speedPlaybackRate(0, 2), 2);
}

TEST(TextInspectorRules, EffectEditsOnAnAbsentEffectStartFromNothingButTheColour)
{
    TextLayerContent content = TextLayerContent::defaultContent();
    setShadowValue(content, &TextShadowStyle::blur, 12);
    ASSERT_TRUE(content.shadow);
    EXPECT_EQ(*content.shadow, (TextShadowStyle{12, 0, 0, 0, 0, 0, 0.65}));
    setStrokeValue(content, &TextStrokeStyle::width, 3);
    EXPECT_EQ(*content.stroke, (TextStrokeStyle{3, 1, 1, 1, 1}));
    setGlowValue(content, &TextGlowStyle::intensity, 1.5);
    EXPECT_EQ(*content.glow, (TextGlowStyle{0, 1.5, 0.35, 0.85, 1, 1}));

    // An edit of a present effect keeps its other values.
    setShadowValue(content, &TextShadowStyle::offsetX, -7);
    EXPECT_EQ(*content.shadow, (TextShadowStyle{12, -7, 0, 0, 0, 0, 0.65}));

    // A colour on an absent effect: the colour, no numbers.
    TextLayerContent bare = TextLayerContent::defaultContent();
    setGlowColor(bare, {0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(*bare.glow, (TextGlowStyle{0, 0, 0.1, 0.2, 0.3, 0.4}));
    // A colour that is not a number is stored as opaque white.
    setFillColor(bare, {std::nan(""), 0, 0, 1});
    EXPECT_EQ(fillColor(bare), (TextColor{1, 1, 1, 1}));
    // What an absent effect shows: its default colour.
    EXPECT_EQ(shadowColor(TextLayerContent::defaultContent()), (TextColor{0, 0, 0, 0.65}));
}

TEST(TextInspectorRules, DefaultsFontsAndTheCommitLimit)
{
    EXPECT_EQ(defaultTextStroke(), (TextStrokeStyle{2, 1, 1, 1, 1}));
    EXPECT_EQ(defaultTextShadow(), (TextShadowStyle{8, 4, 4, 0, 0, 0, 0.65}));
    EXPECT_EQ(defaultTextGlow(), (TextGlowStyle{12, 0.7, 0.35, 0.85, 1, 1}));
    EXPECT_EQ(textFontIndex("Menlo"), 3u);
    EXPECT_EQ(textFontIndex("SF Pro Display"), 0u);
    EXPECT_FALSE(textFontIndex("menlo"));
    EXPECT_FALSE(textFontIndex("Comic Sans"));

    // 70,000 characters, each a letter with two combining marks: 65,536 kept whole.
    std::string marked;
    for (int i = 0; i < 70000; ++i) marked += "e\u0301\u0323";
    const std::string kept = committedText(marked);
    EXPECT_EQ(kept.size(), 65536u * 5);
    EXPECT_EQ(kept, marked.substr(0, 65536u * 5));
    EXPECT_EQ(committedText("short"), "short");
    EXPECT_EQ(committedText(""), "");
}

} // namespace
} // namespace velorama::editor
