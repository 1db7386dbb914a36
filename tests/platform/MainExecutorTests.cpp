/*
 * Exercises the executor that runs posted work and timers on the thread that pumps it. The fixture
 * tests drive time by hand: they arm work, move the manual clock and call pump(), so order and
 * deadlines are exact. The last two tests use the real clock and run(), which keeps going until
 * stop() is called from inside a task. A timer lives as long as its TaskHandle, so the tests hold
 * on to handles even where they never read them.
 */
#include "platform/MainExecutor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velorama;

namespace {
struct ExecutorFixture : ::testing::Test {
    // Declared before exec, which is built on it and follows its time.
    ManualClock clock{100.0};
    MainExecutor exec{clock};
    std::vector<std::string> trace;
};
} // namespace

TEST_F(ExecutorFixture, PostedWorkRunsInFifoOrderIncludingWorkItPosts)
{
    exec.post([&] {
        trace.push_back("a");
        exec.post([&] { trace.push_back("c"); });
    });
    exec.post([&] { trace.push_back("b"); });
    // The count includes "c", which was posted while the pump was already running.
    EXPECT_EQ(exec.pump(), 3);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ExecutorFixture, TimersRunAtTheirDeadlineInDeadlineThenArmingOrder)
{
    // Armed first but due last, at 100.2 against 100.1 for the others. The two with equal
    // deadlines keep the order in which they were armed.
    auto late = exec.schedule(0.2, [&] { trace.push_back("late"); });
    auto first = exec.schedule(0.1, [&] { trace.push_back("first"); });
    auto second = exec.schedule(0.1, [&] { trace.push_back("second"); });
    exec.pump();
    EXPECT_TRUE(trace.empty());
    EXPECT_DOUBLE_EQ(exec.nextDeadline(), 100.1);
    // Now 100.15: past 100.1 but short of 100.2.
    clock.advance(0.15);
    exec.pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(late.isActive());
    clock.advance(0.1);
    exec.pump();
    EXPECT_EQ(trace.back(), "late");
}

TEST_F(ExecutorFixture, ReplacingOrDroppingAHandleCancelsItsTask)
{
    TaskHandle task = exec.schedule(0.1, [&] { trace.push_back("old"); });
    task = exec.schedule(0.1, [&] { trace.push_back("new"); });   // the old one must never run
    {
        TaskHandle dropped = exec.schedule(0.1, [&] { trace.push_back("dropped"); });
    }
    // Moves well past 100.1, when all three tasks would have been due.
    clock.advance(1.0);
    exec.pump();
    EXPECT_EQ(trace, (std::vector<std::string>{"new"}));
}

TEST_F(ExecutorFixture, RepeatingTaskMeasuresItsIntervalFromTheEndOfThePreviousRun)
{
    std::vector<double> runs;
    TaskHandle tick = exec.scheduleRepeating(0.008, [&] {
        runs.push_back(clock.now());
        clock.advance(0.002);   // the work itself takes 2 ms
    });
    for (int i = 0; i < 4; ++i) {
        exec.pump();
        // Jumps straight to the next deadline, so each pump runs the task once. The first run
        // starts at 100.000 and ends at 100.002, which puts the next at 100.010.
        clock.set(exec.nextDeadline());
    }
    ASSERT_EQ(runs.size(), 4u);
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_NEAR(runs[i] - runs[i - 1], 0.010, 1e-9);
    tick.cancel();
    clock.advance(1.0);
    EXPECT_EQ(exec.pump(), 0);
}

TEST_F(ExecutorFixture, ZeroIntervalRepeatDoesNotSpinOnePump)
{
    int count = 0;
    TaskHandle tick = exec.scheduleRepeating(0.0, [&] { ++count; });
    exec.pump();
    // The task is due again as soon as it ends, yet it waits for the next pump; otherwise pump()
    // would never return.
    EXPECT_EQ(count, 1);
    exec.pump();
    EXPECT_EQ(count, 2);
}

TEST(MainExecutor, RunServesPostsFromOtherThreadsUntilStopped)
{
    MainExecutor exec;   // real clock
    std::vector<int> seen;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) exec.post([&seen, i] { seen.push_back(i); });
        // Posted after the 100 items, so first-in first-out order lets them all run before the
        // loop stops.
        exec.post([&] { exec.stop(); });
    });
    // Ends run() if a post gets lost, so the test fails on the count instead of hanging.
    TaskHandle watchdog = exec.schedule(10.0, [&] { exec.stop(); });
    exec.run();
    producer.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

TEST(MainExecutor, RunWakesForATimerArmedWhileWaiting)
{
    MainExecutor exec;
    bool fired = false;
    // Lives outside the posted closure; a handle local to it would cancel the timer on return.
    TaskHandle timer;
    exec.post([&] { timer = exec.schedule(0.01, [&] { fired = true; exec.stop(); }); });
    TaskHandle watchdog = exec.schedule(5.0, [&] { exec.stop(); });
    const double start = monotonicNow();
    exec.run();
    EXPECT_TRUE(fired);
    // Tells the 10 ms timer apart from the 5 s watchdog: a loop still sleeping until the
    // earlier-armed deadline would miss this bound.
    EXPECT_LT(monotonicNow() - start, 2.0);
}
