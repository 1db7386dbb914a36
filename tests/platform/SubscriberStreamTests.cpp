/*
 * Tests a stream with one consumer and copyable continuations that feed it, and a broadcaster that
 * feeds many such streams. Elements pass through a buffer governed by a policy and are read either
 * by a blocking next() or by handlers that consumeOn() runs on the main executor. A stream ends by
 * finish, by cancel or by being destroyed, and the termination handler runs once whichever comes
 * first. Several tests make threads yield while the consumer leaves.
 */
#include "platform/StreamBroadcaster.h"
#include "platform/SubscriberStream.h"

#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace velorama;

namespace {
using R = StreamYieldResult;

// With "newest 2", the values 1 and 2 fit, then 3, 4 and 5 each push out the oldest, leaving 4 and
// 5. With "oldest 2" the same three are refused and 1 and 2 stay. A limit of 0 refuses at once, as
// there is no older element to drop.
struct PolicyCase {
    const char* name;
    StreamBufferPolicy policy;
    std::vector<R> results;        // of yielding 1…5 before anything is read
    std::vector<int> delivered;    // what the consumer then reads
};
} // namespace

TEST(SubscriberStream, EachBufferPolicyKeepsAndReportsWhatItPromises)
{
    const std::vector<PolicyCase> cases = {
        {"unbounded", StreamBufferPolicy::unbounded(), {R::enqueued, R::enqueued, R::enqueued, R::enqueued, R::enqueued},
         {1, 2, 3, 4, 5}},
        {"newest 2", StreamBufferPolicy::newest(2),
         {R::enqueued, R::enqueued, R::droppedOldest, R::droppedOldest, R::droppedOldest}, {4, 5}},
        {"oldest 2", StreamBufferPolicy::oldest(2), {R::enqueued, R::enqueued, R::refused, R::refused, R::refused},
         {1, 2}},
        {"newest 0", StreamBufferPolicy::newest(0), {R::refused, R::refused, R::refused, R::refused, R::refused}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, continuation] = makeSubscriberStream<int>(c.policy);
        std::vector<R> results;
        for (int i = 1; i <= 5; ++i) results.push_back(continuation.yield(i));
        EXPECT_EQ(results, c.results);
        // Closes the stream to new elements but keeps those already buffered, which the loop below
        // still reads.
        continuation.finish();
        EXPECT_EQ(continuation.yield(6), R::terminated);
        std::vector<int> read;
        while (auto v = stream.next(1.0)) read.push_back(*v);
        EXPECT_EQ(read, c.delivered);
        // Asked after the buffer has been drained and next() has returned empty.
        EXPECT_TRUE(stream.isFinished());
        EXPECT_EQ(stream.error(), nullptr);
    }
}

TEST(SubscriberStream, TheMainLoopGetsElementsInOrderThenTheEndWithItsError)
{
    MainExecutor executor;
    auto [stream, continuation] = makeSubscriberStream<std::string>(StreamBufferPolicy::unbounded());
    continuation.yield("before");   // buffered before anyone consumes
    std::vector<std::string> seen;
    std::string ended;
    stream.consumeOn(
        executor, [&](std::string s) { seen.push_back(std::move(s)); },
        [&](std::exception_ptr e) {
            try {
                // A null pointer means the stream ended without an error.
                if (e) std::rethrow_exception(e);
                ended = "normally";
            } catch (const std::exception& error) {
                ended = error.what();
            }
        });
    // Takes its own copy of the continuation, which feeds the same stream.
    std::thread producer([c = continuation] {
        for (int i = 0; i < 100; ++i) c.yield(std::to_string(i));
        c.finish(std::make_exception_ptr(std::runtime_error("source went away")));
    });
    // Joined before the pump, so all 101 elements and the end are waiting. Nothing may have been
    // delivered from the producer's thread.
    producer.join();
    EXPECT_TRUE(seen.empty()) << "delivery waits for the main loop";
    executor.pump();
    ASSERT_EQ(seen.size(), 101u);
    EXPECT_EQ(seen.front(), "before");
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i) + 1], std::to_string(i));
    EXPECT_EQ(ended, "source went away");
}

TEST(SubscriberStream, TheTerminationHandlerRunsOnceForFinishCancelOrDrop)
{
    enum class End { finish, cancel, drop, finishThenDrop };
    for (End end : {End::finish, End::cancel, End::drop, End::finishThenDrop}) {
        SCOPED_TRACE(int(end));
        int runs = 0;
        // Kept outside the block so it can still be asked about the stream after the consumer is
        // gone.
        StreamContinuation<int> continuation;
        {
            auto pair = makeSubscriberStream<int>(StreamBufferPolicy::newest(8));
            continuation = pair.continuation;
            continuation.onTermination([&] { ++runs; });
            // Destroyed at the end of the block, which is the only end the `drop` case gets.
            SubscriberStream<int> stream = std::move(pair.stream);
            if (end == End::finish || end == End::finishThenDrop) continuation.finish();
            if (end == End::cancel) stream.cancel();
            if (end == End::finish || end == End::cancel) {
                EXPECT_EQ(runs, 1);
                EXPECT_EQ(continuation.yield(1), R::terminated);
                // Cancelling a stream that has already ended must not run the handler again;
                // neither must the drop that follows.
                stream.cancel();
            }
        }
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(continuation.isTerminated());
        int late = 0;
        continuation.onTermination([&] { ++late; });
        EXPECT_EQ(late, 1) << "a handler installed after the end runs at once";
    }
}

TEST(SubscriberStream, NothingReachesTheMainLoopAfterTheConsumerLeaves)
{
    MainExecutor executor;
    std::vector<int> seen;
    StreamContinuation<int> continuation;
    {
        auto pair = makeSubscriberStream<int>(StreamBufferPolicy::unbounded());
        continuation = pair.continuation;
        SubscriberStream<int> stream = std::move(pair.stream);
        stream.consumeOn(executor, [&](int v) { seen.push_back(v); });
        continuation.yield(1);   // a delivery is posted…
    }                            // …and the consumer leaves before it runs
    // The posted delivery is still in the executor, but it must find the consumer gone and do
    // nothing.
    executor.pump();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(continuation.yield(2), R::terminated);

    auto [stream, c2] = makeSubscriberStream<int>(StreamBufferPolicy::unbounded());
    stream.consumeOn(executor, [&](int v) {
        seen.push_back(v);
        if (v == 2) stream.cancel();   // a handler may end its own stream
    });
    for (int i = 1; i <= 4; ++i) c2.yield(i);
    executor.pump();
    // 3 and 4 were buffered before the pump, yet the cancel in the handler discards them. The
    // first stream added nothing to `seen`.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(SubscriberStream, ABlockedNextWakesForAnElementForACancelAndForItsTimeout)
{
    auto [stream, continuation] = makeSubscriberStream<int>(StreamBufferPolicy::unbounded());
    std::atomic<int> got{0};
    std::thread worker([&stream = stream, &got] {
        while (auto v = stream.next(10.0)) got = *v;
    });
    continuation.yield(7);
    // Polls for about a second or more at most, so a lost wake-up fails the check below rather
    // than hanging here.
    for (int i = 0; i < 1000 && got != 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(got, 7);
    const double before = monotonicNow();
    stream.canceller()();
    worker.join();
    // The worker would otherwise sleep out its 10 s timeout, so finishing within 5 s shows that
    // the cancel woke it.
    EXPECT_LT(monotonicNow() - before, 5.0) << "cancel wakes the waiting worker";
    EXPECT_EQ(continuation.yield(8), R::terminated);

    auto [quiet, c2] = makeSubscriberStream<int>(StreamBufferPolicy::unbounded());
    const double start = monotonicNow();
    EXPECT_FALSE(quiet.next(0.05).has_value());
    EXPECT_GE(monotonicNow() - start, 0.04);
    // An empty result from next() can mean a timeout or the end; isFinished() tells them apart.
    EXPECT_FALSE(quiet.isFinished());
}

TEST(SubscriberStream, ManyProducersAndAConsumerThatLeavesShareItSafely)
{
    MainExecutor executor;
    auto [stream, continuation] = makeSubscriberStream<int>(StreamBufferPolicy::newest(16));
    std::atomic<int> terminations{0};
    continuation.onTermination([&] { ++terminations; });
    // Needs no atomic: the handler runs only inside pump(), on this thread.
    int delivered = 0;
    stream.consumeOn(executor, [&](int) { ++delivered; });
    std::atomic<bool> go{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([c = continuation, &go] {
            for (int i = 0; go && i < 20000; ++i) c.yield(i);
        });
    }
    // The producers may not have started yet: pump until deliveries arrive (bounded), then a few more.
    const double until = monotonicNow() + 10.0 * velorama::testing::kSanitizerSlowdown;
    while (delivered == 0 && monotonicNow() < until) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 50; ++i) executor.pump();
    // Comes before `go` is cleared, so producers may still be yielding while the stream ends.
    stream.cancel();
    go = false;
    for (auto& t : producers) t.join();
    // Runs any delivery posted before the cancel.
    executor.pump();
    EXPECT_EQ(terminations, 1);
    EXPECT_GT(delivered, 0);
}

TEST(StreamBroadcaster, FeedsEverySubscriberForgetsThoseThatLeaveAndFinishesTheRest)
{
    auto broadcaster = StreamBroadcaster<int>::create();
    auto first = broadcaster->subscribe(StreamBufferPolicy::unbounded());
    auto stateLike = broadcaster->subscribe(StreamBufferPolicy::newest(8), 42);
    EXPECT_EQ(stateLike.next(1.0), 42) << "the initial element goes to the new subscriber at once";
    // A timeout of 0 asks without waiting; the 42 went only to the stream that subscribed with it.
    EXPECT_EQ(first.next(0.0), std::nullopt);
    {
        auto leaving = broadcaster->subscribe(StreamBufferPolicy::unbounded());
        EXPECT_EQ(broadcaster->subscriberCount(), 3u);
    }
    // Dropping the stream takes it out of the table without any call to the broadcaster.
    EXPECT_EQ(broadcaster->subscriberCount(), 2u);
    broadcaster->yield(1);
    broadcaster->yield(2);
    // Empties the table, so the later 3 reaches nobody, while 1 and 2 stay readable in each
    // buffer.
    broadcaster->finishAll();
    EXPECT_EQ(broadcaster->subscriberCount(), 0u);
    broadcaster->yield(3);
    for (auto* s : {&first, &stateLike}) {
        EXPECT_EQ(s->next(1.0), 1);
        EXPECT_EQ(s->next(1.0), 2);
        EXPECT_EQ(s->next(1.0), std::nullopt);
        EXPECT_TRUE(s->isFinished());
    }
    auto orphan = broadcaster->subscribe(StreamBufferPolicy::unbounded());
    broadcaster.reset();
    orphan.cancel();   // its termination handler finds the table gone
}

TEST(StreamBroadcaster, SubscribersComeAndGoWhileProducersYield)
{
    auto broadcaster = StreamBroadcaster<int>::create();
    std::atomic<bool> go{true};
    std::thread producer([&] {
        for (int i = 0; go; ++i) broadcaster->yield(i);
    });
    for (int round = 0; round < 200; ++round) {
        auto stream = broadcaster->subscribe(StreamBufferPolicy::newest(4));
        // Waits for a live element, so each round overlaps with the producer, and then drops the
        // stream in the middle of its yields.
        EXPECT_TRUE(stream.next(5.0).has_value());
    }
    go = false;
    producer.join();
    // All 200 streams ended with their round, so none may be left in the table.
    EXPECT_EQ(broadcaster->subscriberCount(), 0u);
}
