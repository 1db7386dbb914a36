/*
 * Checks that a serial queue runs its work in order on a single worker thread, that sync() waits
 * for its work and hands back what it throws, and that destroying the queue first finishes what is
 * pending.
 */
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace velorama;

TEST(SerialQueue, RunsWorkInOrderOnOneThreadAndFinishesItBeforeJoining)
{
    std::vector<int> seen;
    std::atomic<int> threadChanges{0};
    {
        SerialQueue queue("local.velorama.test");
        // A default id matches no running thread, so the first item counts one change. A total of
        // 1 therefore means the thread never changed after that.
        std::thread::id worker;
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                if (worker != std::this_thread::get_id()) {
                    worker = std::this_thread::get_id();
                    ++threadChanges;
                }
                seen.push_back(i);
            });
        }
    }   // the destructor drains the queue
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_EQ(threadChanges.load(), 1);
}

TEST(SerialQueue, SyncWaitsForTheResultAndMayBeCalledFromTheQueue)
{
    SerialQueue queue("sync");
    int value = 0;
    queue.async([&] { value = 1; });
    queue.sync([&] {
        value += 1;
        EXPECT_TRUE(queue.isCurrent());
        queue.sync([&] { value += 10; });   // inline, no deadlock
    });
    // 1 from the async work, then + 1 and + 10 from the nested calls.
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, ThrowingWorkReachesSyncCallersAndLeavesTheQueueRunning)
{
    SerialQueue queue("throws");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // No caller waits for this one, and 42 is not a std::exception. The worker must outlive it, or
    // the next sync() would never return.
    queue.async([] { throw 42; });
    int after = 0;
    queue.sync([&] { after = 1; });
    EXPECT_EQ(after, 1);
}
