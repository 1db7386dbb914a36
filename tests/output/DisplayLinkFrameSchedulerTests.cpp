// The display ticker on a ManualClock: deadlines on the refresh grid, every
// k-th refresh, missed deadlines skipped, pending frames dropped, the timer
// without a screen, and the phase following the stage's swaps.

#include "output/DisplayLinkFrameScheduler.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorama {
namespace {

class Screens final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override { return list; }
    std::vector<Screen> list;
};

Screen screen(const char* identity, double refresh)
{
    Screen s;
    s.identity = identity;
    s.refreshRate = refresh;
    return s;
}

class SchedulerTest : public ::testing::Test {
protected:
    DisplayLinkFrameScheduler::Completion pending;
    bool completeAtOnce = true;

    DisplayLinkFrameScheduler scheduler{executor, screens, [this](DisplayLinkFrameScheduler::Completion done) {
                                            ticks.push_back(clock.now());
                                            if (completeAtOnce)
                                                done();
                                            else
                                                pending = std::move(done);
                                        }};
    // Moves the clock to `time` one executor deadline at a time.
    void runUntil(double time)
    {
        for (;;) {
            const double next = executor.nextDeadline();
            if (next > time) break;
            clock.set(next);
            executor.pump();
        }
        clock.set(time);
        executor.pump();
    }

    ManualClock clock{100.0};
    MainExecutor executor{clock};
    Screens screens;
    std::vector<double> ticks;
};

TEST_F(SchedulerTest, RatesAreClampedAndTheRefreshGridPacesEveryKthRefresh)
{
    const std::pair<int, int> clamps[] = {{0, 1}, {-5, 1}, {120, 60}, {24, 24}};
    for (auto [asked, kept] : clamps) {
        scheduler.setFramesPerSecond(asked);
        EXPECT_EQ(scheduler.framesPerSecond(), kept) << asked;
    }

    screens.list = {screen("main", 120)};
    scheduler.setFramesPerSecond(30);
    scheduler.startScheduler(std::nullopt);
    ASSERT_TRUE(scheduler.isOnScreen());
    EXPECT_EQ(scheduler.timingScreen()->identity, "main");
    EXPECT_EQ(scheduler.refreshesPerFrame(), 4);
    runUntil(101.0);
    ASSERT_EQ(ticks.size(), 30u);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i] - ticks[i - 1], 1.0 / 30.0, 1e-9);

    // The same rate, or the same screen, restarts nothing.
    const auto deadline = scheduler.nextDeadline();
    scheduler.setFramesPerSecond(30);
    scheduler.startScheduler(screen("main", 120));
    EXPECT_EQ(scheduler.nextDeadline(), deadline);
    // Another screen does.
    scheduler.startScheduler(screen("side", 60));
    EXPECT_EQ(scheduler.timingScreen()->identity, "side");
    EXPECT_NEAR(*scheduler.nextDeadline() - clock.now(), 2.0 / 60.0, 1e-9);
}

TEST_F(SchedulerTest, MissedDeadlinesAreSkippedNotBunched)
{
    screens.list = {screen("main", 60)};
    scheduler.startScheduler(std::nullopt);
    const double start = clock.now();
    clock.set(start + 0.1 + 0.004);   // six refreshes late
    executor.pump();
    executor.pump();
    ASSERT_EQ(ticks.size(), 1u);
    // The next deadline is the next refresh of the original grid.
    EXPECT_NEAR(*scheduler.nextDeadline(), start + 7.0 / 60.0, 1e-9);
}

TEST_F(SchedulerTest, APendingFrameDropsRefreshesUntilItCompletes)
{
    screens.list = {screen("main", 60)};
    completeAtOnce = false;
    scheduler.startScheduler(std::nullopt);
    runUntil(clock.now() + 3.0 / 60.0 + 1e-6);
    EXPECT_EQ(ticks.size(), 1u);
    EXPECT_TRUE(scheduler.frameIsPending());
    pending();
    EXPECT_FALSE(scheduler.frameIsPending());
    runUntil(clock.now() + 1.0 / 60.0);
    EXPECT_EQ(ticks.size(), 2u);

    // A completion that outlives a stop and restart does no harm.
    scheduler.stopScheduler();
    EXPECT_FALSE(scheduler.isRunning());
    EXPECT_EQ(scheduler.nextDeadline(), std::nullopt);
    pending();
    EXPECT_FALSE(scheduler.frameIsPending());
}

TEST_F(SchedulerTest, WithoutAScreenATimerRunsAndARateChangeRestartsIt)
{
    scheduler.startScheduler(std::nullopt);
    ASSERT_TRUE(scheduler.isRunning());
    EXPECT_FALSE(scheduler.isOnScreen());
    EXPECT_NEAR(*scheduler.nextDeadline() - clock.now(), 1.0 / 60.0, 1e-9);
    runUntil(clock.now() + 0.005);
    scheduler.setFramesPerSecond(30);
    EXPECT_NEAR(*scheduler.nextDeadline() - clock.now(), 1.0 / 30.0, 1e-9);
}

TEST_F(SchedulerTest, TheGridFollowsTheStagesSwapTimes)
{
    screens.list = {screen("main", 60)};
    scheduler.startScheduler(std::nullopt);
    const double start = clock.now();
    runUntil(start + 1.0 / 60.0);
    ASSERT_EQ(ticks.size(), 1u);
    // The display really swapped 4 ms after the ticker's refresh.
    scheduler.followSwap(start + 1.0 / 60.0 + 0.004);
    runUntil(start + 3.0 / 60.0 + 0.01);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_NEAR(ticks[1], start + 2.0 / 60.0 + 0.004, 1e-9);
    EXPECT_NEAR(ticks[2] - ticks[1], 1.0 / 60.0, 1e-9);
}

} // namespace
} // namespace velorama
