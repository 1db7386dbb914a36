/*
 * Checks the value a keyframe track gives and the position and heading a motion path gives at a
 * chosen time, including loops, clamping and missing data. Small builders make records with random
 * ids, and tables of cases pass them to value(), position() and orientation(). Those calls may
 * return nothing, so a table case asserts that a result exists before reading it.
 */
#include "craft/model/CraftAnimationTrack.h"
#include "craft/model/CraftMotionPath.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorama {
namespace {

CraftTime at(double seconds) { return CraftTime::fromSeconds(seconds); }

CraftKeyframe key(double time, double value, CraftInterpolation interpolation = CraftInterpolation::linear)
{
    CraftKeyframe k;
    k.id = Uuid::random();
    k.time = at(time);
    k.value = value;
    k.interpolation = interpolation;
    return k;
}

CraftAnimationTrack track(std::vector<CraftKeyframe> keys, CraftAnimationLoop loop = CraftAnimationLoop::none)
{
    CraftAnimationTrack t;
    t.id = Uuid::random();
    t.nodeID = Uuid::random();
    t.parameter = "scale";
    t.keyframes = std::move(keys);
    t.loop = loop;
    return t;
}

TEST(CraftAnimationTrack, ValueTable)
{
    // Serves as the loop period, which is independent of the last key. Repeat turns 11 into 1 and
    // gives 5, while 5 lies past the key at 2 and holds 10. Ping-pong runs back after 10, so 19
    // folds to 20 - 19 = 1.
    const CraftTime tenSeconds = at(10);
    struct Case {
        const char* name;
        CraftAnimationTrack track;
        double time;
        double expected;
    };
    const auto ramp = [](CraftAnimationLoop loop) { return track({key(0, 0), key(2, 10)}, loop); };
    // A segment takes its interpolation from the key that ends it. The hold on the key at 2 keeps
    // 0 up to and including time 2; the linear key at 4 then gives 10 + 10 * 0.5 / 2 = 12.5 at
    // 2.5.
    const auto steps = track({key(0, 0), key(2, 10, CraftInterpolation::hold), key(4, 20)});
    // A segment counts as at least 1/60 s long: 0.005 s into the one from 1 to 1.005 is a fraction
    // of 0.3, hence 3 and not 10. With t as the fraction, easeIn is t * t and easeInOut is t * t *
    // (3 - 2t).
    const Case cases[] = {
        {"none inside", ramp(CraftAnimationLoop::none), 1, 5},
        {"none after", ramp(CraftAnimationLoop::none), 3, 10},
        {"none before", ramp(CraftAnimationLoop::none), -1, 0},
        {"repeat wraps", ramp(CraftAnimationLoop::repeatLoop), 11, 5},
        {"repeat holds the last value", ramp(CraftAnimationLoop::repeatLoop), 5, 10},
        {"ping-pong folds", ramp(CraftAnimationLoop::pingPong), 15, 10},
        {"ping-pong back", ramp(CraftAnimationLoop::pingPong), 19, 5},
        {"hold inside", steps, 1, 0},
        {"hold at its end", steps, 2, 0},
        {"after hold", steps, 2.5, 12.5},
        {"last", steps, 4, 20},
        {"beyond last", steps, 9, 20},
        {"short segment", track({key(1, 0), key(1.005, 10), key(2, 10)}), 1.005, 3},
        {"short segment after", track({key(1, 0), key(1.005, 10), key(2, 10)}), 1.01, 10},
        {"single keyframe", track({key(3, 7)}, CraftAnimationLoop::pingPong), 100, 7},
        {"unsorted", track({key(2, 10), key(0, 0)}), 1, 5},
        {"easeIn", track({key(0, 0), key(1, 10, CraftInterpolation::easeIn)}), 0.5, 2.5},
        {"easeOut", track({key(0, 0), key(1, 10, CraftInterpolation::easeOut)}), 0.5, 7.5},
        {"easeInOut", track({key(0, 0), key(1, 10, CraftInterpolation::easeInOut)}), 0.25, 10 * 0.0625 * 2.5},
        {"default Bézier tangents", track({key(0, 0), key(1, 10, CraftInterpolation::cubicBezier)}), 0.5, 5},
    };
    for (const auto& c : cases) {
        const auto value = c.track.value(at(c.time), tenSeconds);
        ASSERT_TRUE(value) << c.name;
        EXPECT_NEAR(*value, c.expected, 1e-9) << c.name;
    }
    EXPECT_FALSE(track({}).value(at(1), tenSeconds));

    // Only the tangents' y shape a Bézier segment.
    auto bezier = track({key(0, 0), key(1, 10, CraftInterpolation::cubicBezier)});
    // With both y values at 1, each tangent weighs 0.375 at the midpoint and the end value 0.125,
    // which gives 8.75.
    bezier.keyframes[0].outgoingTangent = {0.1, 1};
    bezier.keyframes[1].incomingTangent = {0.9, 1};
    EXPECT_NEAR(*bezier.value(at(0.5), tenSeconds), 10 * (0.125 + 0.375 + 0.375), 1e-9);
    // Disabled tracks still give a value; the caller skips them.
    bezier.isEnabled = false;
    EXPECT_TRUE(bezier.value(at(0.5), tenSeconds));
}

// Sorting by time must be stable. The key with 5 stays ahead of the one with 9, so the ramp from 0
// aims at 5 and the track ends on 9.
TEST(CraftAnimationTrack, EqualTimesKeepListOrder)
{
    auto t = track({key(1, 5), key(0, 0), key(1, 9)});
    EXPECT_NEAR(*t.value(at(0.5), at(10)), 2.5, 1e-9);
    EXPECT_EQ(*t.value(at(3), at(10)), 9);
}

CraftMotionPath defaultPath(CraftAnimationLoop loop)
{
    CraftMotionPath path;
    path.id = Uuid::random();
    path.nodeID = Uuid::random();
    path.points = {{0.2, 0.5}, {0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}};
    // Four seconds, at 60000 ticks per second.
    path.duration = {240000, 60000};
    path.loop = loop;
    return path;
}

TEST(CraftMotionPath, PositionAndOrientation)
{
    struct Case {
        CraftAnimationLoop loop;
        double time;
        CraftNormalizedPoint expected;
    };
    // The path stays open even when it repeats: four points make three segments, so one second is
    // 0.25 * 3 = 0.75 of the first. Ping-pong at 6 folds back to 2, the middle of the second
    // segment.
    const Case cases[] = {
        {CraftAnimationLoop::repeatLoop, 0, {0.2, 0.5}},
        {CraftAnimationLoop::repeatLoop, 1, {0.425, 0.275}},
        {CraftAnimationLoop::repeatLoop, 4, {0.2, 0.5}},
        {CraftAnimationLoop::none, 4, {0.5, 0.8}},
        {CraftAnimationLoop::none, 9, {0.5, 0.8}},
        {CraftAnimationLoop::none, -3, {0.2, 0.5}},
        {CraftAnimationLoop::pingPong, 6, {0.65, 0.35}},
    };
    for (const auto& c : cases) {
        const auto p = defaultPath(c.loop).position(at(c.time));
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, c.expected.x, 1e-9) << c.time;
        EXPECT_NEAR(p->y, c.expected.y, 1e-9) << c.time;
    }
    // Orientation is a fraction of a turn with 0.5 as angle zero. The first segment has equal
    // steps of +x and -y, an eighth of a turn below zero, so 0.5 - 0.125 = 0.375.
    EXPECT_NEAR(*defaultPath(CraftAnimationLoop::repeatLoop).orientation(at(0)), 0.375, 1e-9);
    // Past the end the position no longer moves, so the result is the zero angle and not the last
    // segment's heading.
    EXPECT_NEAR(*defaultPath(CraftAnimationLoop::none).orientation(at(5)), 0.5, 1e-12);

    // One point spans no segment and gives no result, whereas a track with one keyframe still has
    // a value.
    CraftMotionPath single = defaultPath(CraftAnimationLoop::none);
    single.points.resize(1);
    EXPECT_FALSE(single.position(at(1)));
    EXPECT_FALSE(single.orientation(at(1)));
}

} // namespace
} // namespace velorama
