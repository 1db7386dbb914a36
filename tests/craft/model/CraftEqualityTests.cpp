/*
 * Checks that nodes, clips, media assets and text styles compare field by field. Text compares by
 * canonical equivalence, so a precomposed accent equals a combining one. Times compare by their
 * stored form, and a NaN makes a record unequal to its own copy.
 */
#include "CraftTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

TEST(CraftEquality, RecordsCompareStructurally)
{
    CraftNode precomposed = CraftNode::make(CraftNodeKind::media, "Caf\u00e9");
    CraftNode decomposed = precomposed;
    decomposed.name = "Cafe\u0301";
    EXPECT_EQ(precomposed, decomposed);
    decomposed.name = "Cafe";
    EXPECT_NE(precomposed, decomposed);

    CraftNode withNaN = precomposed;
    withNaN.parameters["opacity"] = std::nan("");
    EXPECT_NE(withNaN, CraftNode(withNaN));
    CraftNode negativeZero = precomposed;
    negativeZero.parameters["rotation"] = -0.0;
    EXPECT_EQ(negativeZero, precomposed);
    // An explicit false differs from an absent value, so the flag has three states. Collapsing it
    // to a plain bool would lose that; isReversed on clips works the same way.
    CraftNode lockedFalse = precomposed;
    lockedFalse.locked = false;
    EXPECT_NE(lockedFalse, precomposed);

    CraftClip clip = crafttest::sampleClip(false);
    CraftClip reversedFalse = clip;
    reversedFalse.isReversed = false;
    EXPECT_NE(clip, reversedFalse);
    CraftClip opacityNaN = clip;
    opacityNaN.opacity = std::nan("");
    EXPECT_NE(opacityNaN, CraftClip(opacityNaN));
    // Both starts are half a second, written as 30000/60000 and 1/2, and still count as different.
    CraftClip halfSecond = clip;
    halfSecond.timelineStart = {30000, 60000};
    CraftClip half = clip;
    half.timelineStart = {1, 2};
    EXPECT_NE(halfSecond, half);

    CraftMediaAsset asset = crafttest::sampleAsset(false);
    CraftMediaAsset withRate = asset;
    withRate.nominalFrameRate = 30;
    EXPECT_NE(asset, withRate);
    CraftMediaAsset oneSecond = asset;
    oneSecond.duration = {1, 1};
    CraftMediaAsset sixty = asset;
    sixty.duration = {60000, 60000};
    EXPECT_NE(oneSecond, sixty);

    CraftTextStyle style;
    // A glow with default values is still a glow, unlike having none.
    style.glow = TextGlowStyle{};
    EXPECT_NE(style, CraftTextStyle{});
    CraftTextStyle decomposedFont;
    decomposedFont.fontName = "Se\u0301rif";
    CraftTextStyle precomposedFont;
    precomposedFont.fontName = "S\u00e9rif";
    EXPECT_EQ(decomposedFont, precomposedFont);
}

} // namespace
} // namespace velorama
