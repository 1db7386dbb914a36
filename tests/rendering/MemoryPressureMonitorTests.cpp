/*
 * Follows memory pressure from a source to a handler on the main executor: a source raises an
 * event on some other thread, the monitor passes it on, and the handler runs when the main
 * executor is pumped. The first tests drive the monitor with a hand-operated source whose state
 * they share, which makes the timing exact. The later ones take the pressure-file source in steps,
 * from its parsing and threshold functions to a temporary file it reads and then the kernel's own
 * file.
 */
#include "rendering/PsiMemoryPressureSource.h"
#include "rendering/RenderingMemoryPressureMonitor.h"

#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace velorama {
namespace {

// A source the test drives: events come from whatever thread calls emit().
class TestSource final : public MemoryPressureSource {
public:
    // Held apart from the source because the monitor owns and destroys that source, while the test
    // still has to raise events and read `cancels` afterwards. The mutex guards both other fields.
    struct Shared {
        std::mutex mutex;
        EventHandler handler;
        int cancels = 0;
    };
    explicit TestSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void resume(EventHandler handler) override
    {
        std::lock_guard lock(shared_->mutex);
        shared_->handler = std::move(handler);
    }
    void cancel() override
    {
        std::lock_guard lock(shared_->mutex);
        // Takes the same mutex that a delivery holds, so cancel() waits for a handler call in
        // progress and no later emit finds a handler.
        shared_->handler = nullptr;
        ++shared_->cancels;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// The join means the source's handler has returned before this function does, so a test can check
// straight away what was or was not run. The handler is called with the mutex held; calling
// resume() or cancel() from inside it would deadlock.
void emitFromAnotherThread(TestSource::Shared& shared, MemoryPressureLevel level)
{
    std::thread([&] {
        std::lock_guard lock(shared.mutex);
        if (shared.handler) shared.handler(level);
    }).join();
}

// Pumps until `done` or a bounded time has passed.
bool pumpUntil(MainExecutor& main, const std::function<bool()>& done, double seconds = 5)
{
    const double deadline = monotonicNow() + seconds * testing::kSanitizerSlowdown;
    // The condition is tested ahead of the deadline, so work finished by the last pump still
    // counts as success even if time has just run out.
    while (!done()) {
        if (monotonicNow() > deadline) return false;
        main.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class MemoryPressureMonitorTest : public ::testing::Test {
protected:
    // Every source made here shares the one `shared` state, and `sourcesMade` shows how often the
    // monitor asked for a source. The lambda keeps `this`, so it must not outlive the fixture.
    MemoryPressureSourceFactory factory()
    {
        return [this]() -> std::unique_ptr<MemoryPressureSource> {
            ++sourcesMade;
            return std::make_unique<TestSource>(shared);
        };
    }

    MainExecutor main;
    std::shared_ptr<TestSource::Shared> shared = std::make_shared<TestSource::Shared>();
    int sourcesMade = 0;
};

TEST_F(MemoryPressureMonitorTest, IdleUntilStartedAndOnlyTheFirstStartCounts)
{
    RenderingMemoryPressureMonitor monitor(main, factory());
    EXPECT_FALSE(monitor.isWatching());
    int first = 0, second = 0;
    monitor.start([&] { ++first; });
    // A second start must neither replace the first handler nor ask the factory for another
    // source.
    monitor.start([&] { ++second; });
    EXPECT_TRUE(monitor.isWatching());
    EXPECT_EQ(sourcesMade, 1);
    emitFromAnotherThread(*shared, MemoryPressureLevel::warning);
    main.pump();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(MemoryPressureMonitorTest, EachEventCallsTheHandlerLaterOnTheMainThread)
{
    RenderingMemoryPressureMonitor monitor(main, factory());
    int calls = 0;
    // Plain variables are enough because the handler runs inside main.pump() on this thread. The
    // && keeps the flag false after one call on a wrong thread.
    bool allOnMain = true;
    monitor.start([&] {
        ++calls;
        allOnMain = allOnMain && main.isMainThread();
    });
    emitFromAnotherThread(*shared, MemoryPressureLevel::warning);
    // Two events before a single pump must give two calls; they are not merged into one.
    emitFromAnotherThread(*shared, MemoryPressureLevel::critical);
    EXPECT_EQ(calls, 0);   // nothing runs inside the delivery
    main.pump();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(allOnMain);
}

TEST_F(MemoryPressureMonitorTest, NoHandlerRunsOnceTheMonitorIsGone)
{
    int calls = 0;
    {
        RenderingMemoryPressureMonitor monitor(main, factory());
        monitor.start([&] { ++calls; });
        // The event is delivered but not pumped, so a call is still outstanding when the monitor
        // is destroyed. The pump after the scope must not run it.
        emitFromAnotherThread(*shared, MemoryPressureLevel::critical);
    }
    EXPECT_EQ(shared->cancels, 1);
    main.pump();
    EXPECT_EQ(calls, 0);

    // The count stays at the one source from above: building a monitor without starting it does
    // not call the factory.
    RenderingMemoryPressureMonitor neverStarted(main, factory());
    EXPECT_EQ(sourcesMade, 1);
}

TEST(MemoryPressurePsi, ParseAndClassify)
{
    const auto totals = PsiMemoryPressureSource::parse(
        "some avg10=1.00 avg60=0.50 avg300=0.10 total=123456\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=789\n");
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->someMicroseconds, 123456u);
    EXPECT_EQ(totals->fullMicroseconds, 789u);
    // Text without a "full" line is still accepted, and the absent total counts as zero.
    EXPECT_EQ(PsiMemoryPressureSource::parse("some avg10=1.00 avg60=0.50 avg300=0.10 total=5")->fullMicroseconds, 0u);
    EXPECT_FALSE(PsiMemoryPressureSource::parse(""));
    EXPECT_FALSE(PsiMemoryPressureSource::parse("some avg10=1.00 total=x\n"));

    using Totals = PsiMemoryPressureSource::Totals;
    using Level = MemoryPressureLevel;
    struct Row {
        Totals after;
        double elapsed;
        std::optional<Level> level;
    };
    const Totals before{1'000'000, 500'000};
    // Each row is judged by its growth since `before` as a share of the elapsed time. Over 2 s, or
    // 2,000,000 µs, 300,000 µs of "some" is exactly 15 % and gives a warning, while 200,000 µs of
    // "full" is exactly 10 % and gives critical, which wins when both limits are met. An elapsed
    // time of zero or NaN gives no level, however large the growth.
    const Row rows[] = {
        {{1'000'000, 500'000}, 2, std::nullopt},
        {{1'299'999, 500'000}, 2, std::nullopt},   // just under 15 % some
        {{1'300'000, 500'000}, 2, Level::warning},
        {{1'300'000, 700'000}, 2, Level::critical},   // 10 % full
        {{1'300'000, 699'999}, 2, Level::warning},
        {{900'000, 400'000}, 2, std::nullopt},   // a counter that went back says nothing
        {{9'000'000, 9'000'000}, 0, std::nullopt},
        {{9'000'000, 9'000'000}, std::nan(""), std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PsiMemoryPressureSource::classify(before, r.after, r.elapsed), r.level)
            << r.after.someMicroseconds << "/" << r.after.fullMicroseconds << " over " << r.elapsed;
}

// Only the totals vary and the averages stay at zero, so a reaction to this text has to come from
// the totals.
std::string pressureText(uint64_t some, uint64_t full)
{
    return "some avg10=0.00 avg60=0.00 avg300=0.00 total=" + std::to_string(some) +
           "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=" + std::to_string(full) + "\n";
}

TEST(MemoryPressurePsi, PollsAPressureFileAndDeliversOnTheMainThroughTheMonitor)
{
    testing::TempDir dir;
    const auto file = dir / "memory";
    testing::writeFile(file, pressureText(0, 0));
    MainExecutor main;
    RenderingMemoryPressureMonitor monitor(main, [&] { return std::make_unique<PsiMemoryPressureSource>(file, 0.02); });
    std::atomic<int> calls{0};
    monitor.start([&] { ++calls; });
    // Leaves the source time to read the zero totals first. A level comes from the difference
    // between two readings, so the jump needs this baseline.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(calls.load(), 0);
    // Ten seconds of full stall appear at once: far above any threshold.
    testing::writeFile(file, pressureText(10'000'000, 10'000'000));
    EXPECT_TRUE(pumpUntil(main, [&] { return calls.load() >= 1; }));
}

TEST(MemoryPressurePsi, KernelTriggersRegisterAndCancelPromptly)
{
    const std::filesystem::path proc = "/proc/pressure/memory";
    if (!std::filesystem::exists(proc)) GTEST_SKIP() << "no pressure stall information on this kernel";
    PsiMemoryPressureSource source(proc);
    source.resume([](MemoryPressureLevel) {});
    // Registration may finish after resume() has returned, hence the wait. Running out of time is
    // no failure, since cancel() has to be prompt in either mode.
    const double deadline = monotonicNow() + 2 * testing::kSanitizerSlowdown;
    while (!source.usesTriggers() && monotonicNow() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Registering needs write access to the file; without it the source polls instead.
    if (!source.usesTriggers()) GTEST_LOG_(INFO) << "PSI triggers unavailable; the source reads totals";
    const double before = monotonicNow();
    source.cancel();
    EXPECT_LT(monotonicNow() - before, 1.0 * testing::kSanitizerSlowdown);
    source.cancel();   // twice is harmless
}

TEST(MemoryPressurePsi, MissingFileDeliversNothingAndStillCancels)
{
    testing::TempDir dir;
    // Declared ahead of the source so that it outlives it, as the handler may be called from
    // another thread until the source is cancelled.
    std::atomic<int> events{0};
    PsiMemoryPressureSource source(dir / "absent", 0.01);
    source.resume([&](MemoryPressureLevel) { ++events; });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    source.cancel();
    EXPECT_EQ(events.load(), 0);
}

} // namespace
} // namespace velorama
