/*
 * Checks that normalize() brings a clip's source window, timeline placement, rate, opacity, crop
 * and corner pin into range for a given asset. The helpers start from a sample asset and clip and
 * overwrite the fields that matter, so each test controls its own input. Times are compared in
 * their exact stored form, which shows whether a valid value was kept or rebuilt in another
 * timescale.
 */
#include "CraftTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

CraftMediaAsset assetOf(CraftTime duration)
{
    CraftMediaAsset asset = crafttest::sampleAsset(false);
    asset.duration = duration;
    return asset;
}

// Crop and corner pin go back to their defaults so that the sample's own values don't affect a
// test. The clip starts at 0 and lasts one second.
CraftClip clipWith(CraftTime in, CraftTime out)
{
    CraftClip clip = crafttest::sampleClip(false);
    clip.timelineStart = {0, 60000};
    clip.timelineDuration = {60000, 60000};
    clip.sourceIn = in;
    clip.sourceOut = out;
    clip.crop = {};
    clip.cornerPin = {};
    return clip;
}

CraftTime seconds(double s) { return CraftTime::fromSeconds(s); }

TEST(CraftClip, SourceWindowTable)
{
    struct Case {
        const char* name;
        CraftTime asset;
        CraftTime in, out;
        CraftTime expectedIn, expectedOut;
    };
    // The media end wins over the minimum length of one frame, 1000/60000 s. From 3 an empty
    // window grows to 181000/60000, but from 9.995 it stops at 10. An asset of zero length counts
    // as one frame long, so both ends land there and the window may stay empty.
    const Case cases[] = {
        {"zero-duration asset", {0, 60000}, seconds(5), seconds(10), {1000, 60000}, {1000, 60000}},
        {"negative in", seconds(10), seconds(-2), seconds(4), {0, 60000}, seconds(4)},
        {"empty window gets a frame", seconds(10), seconds(3), seconds(3), seconds(3), {181000, 60000}},
        {"out beyond media keeps the asset's timescale", {600, 600}, seconds(0.5), seconds(20), seconds(0.5), {600, 600}},
        {"in near the end", seconds(10), seconds(9.995), seconds(9), seconds(9.995), seconds(10)},
        {"in beyond the end", {600, 60}, seconds(30), seconds(40), {600, 60}, {600, 60}},
        {"valid window untouched", {30, 3}, {1, 2}, {3, 2}, {1, 2}, {3, 2}},
    };
    for (const auto& c : cases) {
        CraftClip clip = clipWith(c.in, c.out);
        clip.normalize(assetOf(c.asset));
        EXPECT_EQ(clip.sourceIn, c.expectedIn) << c.name;
        EXPECT_EQ(clip.sourceOut, c.expectedOut) << c.name;
    }
}

TEST(CraftClip, TimelineRateOpacityTable)
{
    const CraftMediaAsset asset = assetOf(seconds(10));
    CraftClip clip = clipWith(seconds(0), seconds(2));
    clip.timelineStart = seconds(-1);
    clip.timelineDuration = {0, 60000};
    clip.normalize(asset);
    EXPECT_EQ(clip.timelineStart, (CraftTime{0, 60000}));
    EXPECT_EQ(clip.timelineDuration, (CraftTime{1000, 60000}));

    // Exactly the minimum of 1/60 s, so it keeps its own timescale and is not rewritten as
    // 1000/60000.
    clip.timelineDuration = {1, 60};
    clip.normalize(asset);
    EXPECT_EQ(clip.timelineDuration, (CraftTime{1, 60}));

    // Rates are limited to 0.05 through 4. NaN becomes 1, since it would pass through plain
    // comparisons unnoticed.
    const std::pair<double, double> rates[] = {{0, 0.05}, {-3, 0.05}, {0.05, 0.05}, {10, 4}, {1, 1}, {std::nan(""), 1}};
    for (auto [rate, expected] : rates) {
        clip.playbackRate = rate;
        clip.normalize(asset);
        EXPECT_EQ(clip.playbackRate, expected) << rate;
    }
    const std::pair<double, double> opacities[] = {{-0.2, 0}, {1.7, 1}, {0.4, 0.4}, {std::nan(""), 1}};
    for (auto [opacity, expected] : opacities) {
        clip.opacity = opacity;
        clip.normalize(asset);
        EXPECT_EQ(clip.opacity, expected) << opacity;
    }
}

TEST(CraftClip, CropAndCornerPin)
{
    const CraftMediaAsset asset = assetOf(CraftTime{600000, 60000});
    struct Case {
        CraftNormalizedRect crop, expected;
    };
    const double nan = std::nan("");
    // The origin is limited to 0 through 0.999, which leaves room for the minimum size of 0.001.
    // The size is then cut to what remains: x 0.2 with width 0.9 gives 0.8. The expected value is
    // written as 1 - 0.999 because doubles don't make that exactly 0.001.
    const Case cases[] = {
        {{0.2, 0.3, 0.9, 0.0001}, {0.2, 0.3, 0.8, 0.001}},
        {{-1, 2, 0.5, 0.5}, {0, 0.999, 0.5, 1 - 0.999}},
        {{nan, 0.5, nan, 0.2}, {0, 0.5, 1, 0.2}},
        {{0.9995, 0, 1, 1}, {0.999, 0, 1 - 0.999, 1}},
    };
    for (const auto& c : cases) {
        CraftClip clip = clipWith(CraftTime{0, 60000}, CraftTime{60000, 60000});
        clip.crop = c.crop;
        clip.normalize(asset);
        EXPECT_DOUBLE_EQ(clip.crop.x, c.expected.x);
        EXPECT_DOUBLE_EQ(clip.crop.y, c.expected.y);
        EXPECT_DOUBLE_EQ(clip.crop.width, c.expected.width);
        EXPECT_DOUBLE_EQ(clip.crop.height, c.expected.height);
        // The tolerance absorbs rounding in the sum.
        EXPECT_LE(clip.crop.x + clip.crop.width, 1.0 + 1e-12);
        EXPECT_LE(clip.crop.y + clip.crop.height, 1.0 + 1e-12);
    }

    CraftClip clip = clipWith(CraftTime{0, 60000}, CraftTime{60000, 60000});
    clip.cornerPin.bottomLeft = {-0.3, 1.4};
    clip.cornerPin.topRight = {0.8, 0.1};
    // A NaN coordinate falls back to that corner's own default, here x = 1. A shared fallback of 0
    // would pull the right edge over to the left.
    clip.cornerPin.bottomRight = {nan, 0.9};
    clip.normalize(asset);
    EXPECT_EQ(clip.cornerPin.bottomLeft, (CraftNormalizedPoint{0, 1}));
    EXPECT_EQ(clip.cornerPin.topRight, (CraftNormalizedPoint{0.8, 0.1}));
    EXPECT_EQ(clip.cornerPin.bottomRight, (CraftNormalizedPoint{1, 0.9}));
    EXPECT_EQ(clip.cornerPin.topLeft, (CraftNormalizedPoint{0, 0}));
    // The cleaned clip equals its copy: nothing non-finite is left.
    EXPECT_EQ(clip, CraftClip(clip));
}

} // namespace
} // namespace velorama
