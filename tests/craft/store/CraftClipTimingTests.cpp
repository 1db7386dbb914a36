/*
 * Checks two time conversions against tables of worked cases: timeline time to a clip's source
 * time, and a running time in seconds to a time inside the timeline's duration. Results are
 * expected at a timescale of 60000, whatever the input's timescale. Each clip case starts from a
 * fresh copy of one base clip, so no case affects the next.
 */
#include "CraftStoreTestSupport.h"

#include "craft/store/CraftClipTiming.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

using namespace craftstoretest;

TEST(CraftClipTiming, SourceTimeFollowsTheClipWindow)
{
    CraftClip base;
    base.timelineStart = seconds(2);
    base.timelineDuration = seconds(3);
    base.sourceIn = seconds(1);
    base.sourceOut = seconds(2);

    struct Case {
        const char* name;
        double time;
        bool loops;
        std::optional<bool> reversed;
        double in, out, rate;
        std::optional<double> expected;
    };
    // At 60000 ticks per second span is 1000 ticks and lead is 100. A source range shorter than
    // span counts as span, so a sourceOut of 1 + 1/1200 s still plays on to 1 + 1/60 s. Reversed
    // play begins lead before sourceOut, but is held at sourceIn when that step would pass it.
    const double span = 1.0 / 60.0, lead = 1.0 / 600.0;
    const Case cases[] = {
        {"just before the start", 1.999, false, {}, 1, 2, 1, std::nullopt},
        {"at the start: sourceIn", 2, false, {}, 1, 2, 1, 1},
        {"at the very end", 5, false, {}, 1, 2, 1, 2},
        {"past the end", 5.001, false, {}, 1, 2, 1, std::nullopt},
        {"absent isReversed plays forward", 2.5, false, {}, 1, 2, 1, 1.5},
        {"rate scales elapsed time", 2.25, false, false, 1, 2, 2, 1.5},
        {"no loop holds the range end", 4.5, false, false, 1, 2, 1, 2},
        {"no loop, reversed, holds sourceIn", 4.5, false, true, 1, 2, 1, 1},
        {"loop, exactly two spans", 4, true, false, 1, 2, 1, 1},
        {"loop, exactly two spans, reversed", 4, true, true, 1, 2, 1, 2 - lead},
        {"reversed first instant", 2, false, true, 1, 2, 1, 2 - lead},
        {"tiny range, forward passes sourceOut", 3, false, false, 1, 1 + 1.0 / 1200, 1, 1 + span},
        {"tiny range, reversed never before sourceIn", 2, false, true, 1, 1 + 1.0 / 1200, 1, 1},
        {"range backwards counts as 1/60 s", 2.5, false, true, 1, 0.5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftClip clip = base;
        clip.loops = c.loops;
        clip.isReversed = c.reversed;
        clip.sourceIn = seconds(c.in);
        clip.sourceOut = seconds(c.out);
        clip.playbackRate = c.rate;
        const auto result = craftClipSourceTime(clip, seconds(c.time));
        // A mismatch ends the test here, so below this line both sides are empty or both hold a
        // value.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (!result) continue;
        EXPECT_EQ(result->timescale, 60000);
        EXPECT_EQ(*result, seconds(*c.expected));
    }

    // Out of model: a zero timescale counts as 0 s, a non-finite rate gives 0.
    CraftClip odd = base;
    odd.timelineStart = {5, 0};
    EXPECT_EQ(craftClipSourceTime(odd, {0, 0}), seconds(1));
    odd.playbackRate = std::numeric_limits<double>::infinity();
    odd.loops = true;
    EXPECT_EQ(craftClipSourceTime(odd, seconds(1)), seconds(0));
}

TEST(CraftClipTiming, LoopedTimelineTimeWrapsIntoTheDuration)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        CraftTime duration;
        double time;
        int64_t expected;
    };
    // Expected values are ticks: 12.5 s in a 10 s timeline leaves 2.5 s, which is 150000. The
    // duration itself wraps to 0, and negative or non-finite times give 0 instead of wrapping.
    const Case cases[] = {
        {seconds(10), 12.5, 150000},
        {seconds(10), -3, 0},
        {seconds(10), 10, 0},
        {seconds(0), 0.02, 200},  // wraps every 1/60 s
        {seconds(0), 1.0 / 60.0 * 3, 0},
        {seconds(10), inf, 0},
        {seconds(10), -inf, 0},
        {seconds(10), std::nan(""), 0},
        {{600, 0}, 0.02, 200},  // a zero timescale counts as 0 s
        {seconds(10), 1e300, int64_t(std::round(std::fmod(1e300, 10.0) * 60000))},
    };
    for (const Case& c : cases) {
        const CraftTime result = loopedTimelineTime(c.duration, c.time);
        EXPECT_EQ(result.timescale, 60000);
        EXPECT_EQ(result.value, c.expected) << c.time;
    }
}

} // namespace
} // namespace velorama
