/*
 * Feeds frame samples to a RenderingWorkloadBudget and checks the level it settles on, the reason
 * it gives and the size and frame rate caps that follow. Each sample carries its own duration, so
 * minutes of load run in a loop without waiting. Overload raises the level after a time, light
 * frames lower it much more slowly, and memory, heat or low power lift it at once to a floor. The
 * budget keeps its timers between samples, so tests start from a new one unless they check that
 * carry-over.
 */
#include "rendering/RenderSize.h"
#include "rendering/RenderingWorkloadBudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

using Mode = RenderingWorkloadMode;
using Reason = RenderingWorkloadBudget::Reason;

RenderingWorkloadBudget sharedBudget(int level = 0)
{
    RenderingWorkloadBudget b;
    // The mode has to be set before the level, because a change of mode puts the level back to 0.
    b.setMode(Mode::sharedLaptop);
    b.level = level;
    return b;
}

// A frame that is neither overloaded nor light enough to count towards recovery.
RenderingWorkloadBudget::Sample moderate(double dt = 0.1) { return {3, 7, 1, dt}; }
// Differs from moderate in the first value alone, 5 against 3, which is enough to count as
// overload.
RenderingWorkloadBudget::Sample heavy(double dt = 0.1) { return {5, 7, 1, dt}; }
RenderingWorkloadBudget::Sample light(double dt = 0.5) { return {1, 3, 1, dt}; }

TEST(WorkloadBudget, SetModeAndReset)
{
    RenderingWorkloadBudget b;
    EXPECT_EQ(b.reason, Reason::normal);
    b.level = 2;
    b.usesCustomRendering = true;
    b.holdSeconds = 3;
    b.setMode(Mode::sharedLaptop);
    EXPECT_EQ(b.level, 0);
    EXPECT_EQ(b.reason, Reason::shared);
    EXPECT_FALSE(b.usesCustomRendering);
    EXPECT_EQ(b.holdSeconds, 0);

    b.level = 3;
    b.setMode(Mode::sharedLaptop);   // same mode: nothing changes
    EXPECT_EQ(b.level, 3);

    b.usesCustomRendering = true;
    b.reason = Reason::load;
    b.manualFloor = 1;
    b.overloadSeconds = 1.5;
    // Unlike a change of mode, reset keeps usesCustomRendering. The reason returns to the one
    // belonging to the mode, not to normal.
    b.reset();
    EXPECT_EQ(b.level, 0);
    EXPECT_EQ(b.manualFloor, 0);
    EXPECT_EQ(b.overloadSeconds, 0);
    EXPECT_EQ(b.reason, Reason::shared);
    EXPECT_TRUE(b.usesCustomRendering);
    EXPECT_EQ(b.mode, Mode::sharedLaptop);

    b.setMode(Mode::dedicated);
    EXPECT_EQ(b.reason, Reason::normal);
}

TEST(WorkloadBudget, CapsByLevel)
{
    struct Row {
        Mode mode;
        bool custom;
        int level;
        int64_t height;
        int fps;
    };
    const int64_t unlimited = std::numeric_limits<int64_t>::max();
    // Custom rendering lifts both caps even at level 3. The last step keeps 720 lines and halves
    // the frame rate instead.
    const Row rows[] = {
        {Mode::dedicated, false, 0, unlimited, 60},   {Mode::dedicated, false, 3, unlimited, 60},
        {Mode::sharedLaptop, true, 3, unlimited, 60}, {Mode::sharedLaptop, false, 0, 1080, 30},
        {Mode::sharedLaptop, false, 1, 900, 30},      {Mode::sharedLaptop, false, 2, 720, 30},
        {Mode::sharedLaptop, false, 3, 720, 15},
    };
    for (const Row& r : rows) {
        RenderingWorkloadBudget b;
        b.mode = r.mode;
        b.usesCustomRendering = r.custom;
        b.level = r.level;
        EXPECT_EQ(b.maximumRenderHeight(), r.height) << rawValue(r.mode) << " level " << r.level;
        EXPECT_EQ(b.frameRateLimit(), r.fps) << rawValue(r.mode) << " level " << r.level;
    }
}

TEST(WorkloadBudget, FittedRenderSizeTable)
{
    struct Row {
        double w, h;
        RenderSize shared;
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Sizes shrink to fit 1920 x 1080 in proportion and are not enlarged: 2560 x 1600 scales by
    // 1080 / 1600 to 1728 x 1080. A side that would shrink to nothing stays at 2, as in 1 x 5000.
    // The NaN width comes out as 1920 would, halved along with the height.
    const Row rows[] = {
        {3840, 2160, {1920, 1080}}, {2560, 1600, {1728, 1080}}, {1280, 720, {1280, 720}},
        {1, 5000, {2, 1080}},       {5000, 1, {1920, 2}},       {nan, 2160, {960, 1080}},
        {inf, inf, {1920, 1080}},
    };
    for (const Row& r : rows) {
        const RenderSize fitted = sharedBudget().fittedRenderSize(r.w, r.h);
        EXPECT_EQ(fitted.width, r.shared.width) << r.w << "x" << r.h;
        EXPECT_EQ(fitted.height, r.shared.height) << r.w << "x" << r.h;
    }
    RenderingWorkloadBudget dedicated;
    EXPECT_EQ(dedicated.fittedRenderSize(5120, 2880), (RenderSize{5120, 2880}));
    EXPECT_EQ(dedicated.fittedRenderSize(1, 1), (RenderSize{1, 1}));
    RenderingWorkloadBudget custom = sharedBudget();
    custom.usesCustomRendering = true;
    EXPECT_EQ(custom.fittedRenderSize(3840, 2160), (RenderSize{3840, 2160}));
    const RenderSize unmeasured = dedicated.fittedRenderSize(nan, inf);
    EXPECT_TRUE(std::isfinite(unmeasured.width) && std::isfinite(unmeasured.height));
}

TEST(WorkloadBudget, SustainedOverloadRaisesOneLevelPerHold)
{
    RenderingWorkloadBudget b = sharedBudget();
    int changes = 0;
    double elapsed = 0;
    double firstRaise = -1, secondRaise = -1;
    // Raises come near 2, 7 and 12 s, well inside the 20 s bound that ends the loop if they stop
    // coming. The tolerance of 0.11 below allows for one sample of 0.1 s plus rounding.
    while (elapsed < 20 && b.level < 3) {
        elapsed += 0.1;
        if (b.recordSample(heavy())) {
            ++changes;
            EXPECT_EQ(b.reason, Reason::load);
            EXPECT_EQ(b.holdSeconds, 5);
            if (firstRaise < 0) firstRaise = elapsed;
            else if (secondRaise < 0) secondRaise = elapsed;
        }
    }
    EXPECT_EQ(b.level, 3);
    EXPECT_EQ(changes, 3);
    EXPECT_NEAR(firstRaise, 2.0, 0.11);          // 2 s of overload
    EXPECT_NEAR(secondRaise - firstRaise, 5.0, 0.11);   // the hold, during which overload keeps accumulating
    for (int i = 0; i < 100; ++i) b.recordSample(heavy());
    EXPECT_EQ(b.level, 3);
}

TEST(WorkloadBudget, QueueWaitOverloadsOtherwiseHealthyFrames)
{
    RenderingWorkloadBudget b = sharedBudget();
    // The first two values are those of a light frame; the wait of 9 alone overloads. 21 samples
    // make 2.1 s, one more than needed, so that rounding cannot leave the sum short of 2 s.
    for (int i = 0; i < 21; ++i) b.recordSample({1, 3, 9, 0.1});
    EXPECT_EQ(b.level, 1);
}

TEST(WorkloadBudget, SixtySecondsOfLightFramesLowerOneLevel)
{
    RenderingWorkloadBudget b = sharedBudget(2);
    double elapsed = 0;
    // The time is added after a sample that changed nothing, so the sample that lowers the level
    // is not counted: 119 x 0.5 = 59.5.
    while (!b.recordSample(light())) {
        elapsed += 0.5;
        ASSERT_LT(elapsed, 100);
    }
    EXPECT_NEAR(elapsed, 59.5, 1e-9);   // the 120th half-second sample
    EXPECT_EQ(b.level, 1);
    EXPECT_EQ(b.reason, Reason::shared);
    EXPECT_EQ(b.holdSeconds, 10);

    // Moderate frames never count towards recovery, and one heavy frame starts it over.
    RenderingWorkloadBudget m = sharedBudget(1);
    for (int i = 0; i < 2000; ++i) m.recordSample(moderate(0.5));
    EXPECT_EQ(m.level, 1);
    RenderingWorkloadBudget interrupted = sharedBudget(1);
    // Each run is 50 s of light frames. Together they pass 60 s, so the level would drop if the
    // heavy frame between them did not clear the count.
    for (int i = 0; i < 100; ++i) interrupted.recordSample(light());
    interrupted.recordSample(heavy());
    for (int i = 0; i < 100; ++i) interrupted.recordSample(light());
    EXPECT_EQ(interrupted.level, 1);
}

TEST(WorkloadBudget, PressuresLiftTheLevelToTheirFloorAtOnce)
{
    struct Row {
        RenderingWorkloadBudget::Sample sample;
        int level;
        Reason reason;
    };
    // A 16 ms sample is far too short to move the level through load or recovery, so a change
    // after one sample comes from the edited pressure.
    auto with = [](auto edit) {
        RenderingWorkloadBudget::Sample s = light(0.016);
        edit(s);
        return s;
    };
    // When two pressures apply, the higher floor sets both level and reason: memory at 2 wins over
    // low power at 1. A thermal state of 1 sets no floor.
    const Row rows[] = {
        {with([](auto& s) { s.memoryPressure = true; }), 2, Reason::memory},
        {with([](auto& s) { s.thermalState = 2; }), 2, Reason::heat},
        {with([](auto& s) { s.thermalState = 3; }), 3, Reason::heat},
        {with([](auto& s) { s.lowPowerMode = true; }), 1, Reason::lowPower},
        {with([](auto& s) { s.lowPowerMode = true; s.memoryPressure = true; }), 2, Reason::memory},
        {with([](auto& s) { s.thermalState = 1; }), 0, Reason::shared},
    };
    for (const Row& r : rows) {
        RenderingWorkloadBudget b = sharedBudget();
        b.recordSample(r.sample);
        EXPECT_EQ(b.level, r.level);
        EXPECT_EQ(b.reason, r.reason);
    }

    // The level never recovers below a floor that still holds.
    RenderingWorkloadBudget b = sharedBudget();
    auto hot = with([](auto& s) { s.thermalState = 2; s.cadenceSeconds = 0.5; });
    // 200 s of light frames, over three times what a recovery takes.
    for (int i = 0; i < 400; ++i) b.recordSample(hot);
    EXPECT_EQ(b.level, 2);
}

TEST(WorkloadBudget, RecoveryLandingOnTheManualFloorSaysManual)
{
    RenderingWorkloadBudget b = sharedBudget(2);
    b.manualFloor = 1;
    // The assertion ends the loop after 200 samples, or 100 s, if recovery does not come.
    for (int samples = 0; !b.recordSample(light()); ++samples) ASSERT_LT(samples, 200);
    EXPECT_EQ(b.level, 1);
    EXPECT_EQ(b.reason, Reason::manual);
    for (int i = 0; i < 1000; ++i) b.recordSample(light());
    EXPECT_EQ(b.level, 1);
}

TEST(WorkloadBudget, SamplesChangeNothingUnlessLimitingWithAUsableCadence)
{
    RenderingWorkloadBudget dedicated;
    dedicated.level = 1;
    RenderingWorkloadBudget custom = sharedBudget(1);
    custom.usesCustomRendering = true;
    // Pointers let the samples reach the budgets themselves. Comparing whole records shows that
    // the timers stay untouched as well, not just the level.
    for (RenderingWorkloadBudget* b : {&dedicated, &custom}) {
        const RenderingWorkloadBudget before = *b;
        auto pressed = heavy();
        pressed.thermalState = 3;
        EXPECT_FALSE(b->recordSample(pressed));
        EXPECT_EQ(*b, before);
    }
    RenderingWorkloadBudget shared = sharedBudget();
    const RenderingWorkloadBudget before = shared;
    for (double cadence : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(shared.recordSample(heavy(cadence)));
    EXPECT_EQ(shared, before);

    // Unmeasured timings classify nothing but still let a floor apply.
    RenderingWorkloadBudget unmeasured = sharedBudget();
    // The queue wait of 20 would be overload by itself, and 100 samples make 10 s, but one NaN
    // keeps the whole sample from being counted.
    for (int i = 0; i < 100; ++i) unmeasured.recordSample({std::nan(""), 20, 20, 0.1});
    EXPECT_EQ(unmeasured.level, 0);
    EXPECT_EQ(unmeasured.overloadSeconds, 0);
}

TEST(WorkloadBudget, ReasonRawValues)
{
    EXPECT_STREQ(rawValue(Reason::lowPower), "lowPower");
    EXPECT_EQ(workloadReasonFromRawValue("memory"), Reason::memory);
    // Names match by exact case, and an unknown one gives an empty result, not a default reason.
    EXPECT_FALSE(workloadReasonFromRawValue("Memory"));
}

} // namespace
} // namespace velorama
