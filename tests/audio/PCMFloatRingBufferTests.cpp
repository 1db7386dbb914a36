/*
 * Checks the sample ring that lies between a capturing writer and an analysing reader. A write
 * goes in whole or not at all, while a read takes what is there, up to the count asked for.
 * Positions count samples since the ring was made, and the newest usable stamp turns a position
 * into a host time. The tests mostly write ramps in which a sample's value is its position, so a
 * lost, repeated or misplaced sample shows as a wrong number. The last two tests run reader and
 * writer on separate threads.
 */
#include "audio/PCMFloatRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace velorama;

namespace {
// Sample values equal their positions from the given start on; a float holds such whole numbers
// exactly up to 2^24.
std::vector<float> ramp(int64_t from, int64_t count)
{
    std::vector<float> v(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) v[static_cast<size_t>(i)] = static_cast<float>(from + i);
    return v;
}
} // namespace

TEST(PCMFloatRingBuffer, RefusesWholeWritesThatDoNotFitAndCountsThem)
{
    PCMFloatRingBuffer ring;
    ASSERT_TRUE(ring.write(ramp(0, 23000).data(), 23000, std::nullopt, 48000));
    // One sample too many for the default capacity of 24000: nothing of the block is stored, and
    // the fill level stays at 23000.
    EXPECT_FALSE(ring.write(ramp(0, 1001).data(), 1001, std::nullopt, 48000));
    EXPECT_EQ(ring.overrunCount(), 1);
    EXPECT_EQ(ring.fillLevel(), 23000);
    EXPECT_TRUE(ring.write(ramp(23000, 1000).data(), 1000, std::nullopt, 48000));
    EXPECT_EQ(ring.fillLevel(), 24000);

    const int64_t before = ring.writePosition();
    // An empty write succeeds even with a null pointer and a valid stamp, moves nothing and is no
    // overrun.
    EXPECT_TRUE(ring.write(nullptr, 0, 1.0, 48000));
    EXPECT_EQ(ring.writePosition(), before);
    EXPECT_EQ(ring.overrunCount(), 1);

    PCMFloatRingBuffer fresh;
    int accepted = 0;
    // 24 blocks fill the ring and the other six are refused. The overrun count goes up by one for
    // each refused write, not by its samples.
    for (int i = 0; i < 30; ++i) accepted += fresh.write(ramp(i * 1000, 1000).data(), 1000, std::nullopt, 48000);
    EXPECT_EQ(accepted, 24);
    EXPECT_EQ(fresh.overrunCount(), 6);
}

TEST(PCMFloatRingBuffer, ReadsWhatIsBufferedAcrossTheWrap)
{
    PCMFloatRingBuffer ring(1000);
    std::vector<float> out(1000);
    ASSERT_TRUE(ring.write(ramp(0, 100).data(), 100, std::nullopt, 48000));
    EXPECT_EQ(ring.read(out.data(), 256).count, 100);
    // An empty ring answers at once with a count of 0.
    EXPECT_EQ(ring.read(out.data(), 256).count, 0);

    // Move the cursors close to the end of the storage, then write across it.
    ASSERT_TRUE(ring.write(ramp(100, 850).data(), 850, std::nullopt, 48000));
    ASSERT_EQ(ring.read(out.data(), 850).count, 850);
    // The cursors stand at 950, so these 300 samples run to position 1250, past the 1000 the ring
    // was made for.
    ASSERT_TRUE(ring.write(ramp(950, 300).data(), 300, std::nullopt, 48000));
    ASSERT_EQ(ring.read(out.data(), 1000).count, 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<float>(950 + i));
}

TEST(PCMFloatRingBuffer, DerivesHostTimesFromTheNewestStampedWrite)
{
    PCMFloatRingBuffer ring;
    std::vector<float> out(1024);
    ASSERT_TRUE(ring.write(ramp(0, 480).data(), 480, 10.0, 48000));
    auto r = ring.read(out.data(), 256);
    EXPECT_EQ(r.count, 256);
    // A stamp belongs to the first sample of its write, but a read reports the time of the
    // position after its last sample: here 256, not 0.
    EXPECT_DOUBLE_EQ(r.hostTime, 10.0 + 256.0 / 48000.0);
    r = ring.read(out.data(), 224);
    EXPECT_DOUBLE_EQ(r.hostTime, 10.01);

    // Unstamped and unusable stamps keep the previous one; past its end nothing is known.
    for (std::optional<double> bad : {std::optional<double>{}, std::optional<double>{0.0},
                                      std::optional<double>{-1.0}, std::optional<double>{std::nan("")}})
        ASSERT_TRUE(ring.write(ramp(0, 10).data(), 10, bad, 48000));
    // A valid time with an infinite sample rate is unusable as well. The samples of all five
    // writes are still stored, which brings the write position to 530.
    ASSERT_TRUE(ring.write(ramp(0, 10).data(), 10, 20.0, std::numeric_limits<double>::infinity()));
    EXPECT_DOUBLE_EQ(ring.hostTimeAtPosition(480), 10.01);
    EXPECT_DOUBLE_EQ(ring.hostTimeAtPosition(240), 10.005);
    // The stamped write covers positions 0 to 480, its end included. One further on the time is
    // unknown, which is reported as 0.0.
    EXPECT_EQ(ring.hostTimeAtPosition(481), 0.0);
    EXPECT_EQ(ring.read(out.data(), 50).hostTime, 0.0);

    PCMFloatRingBuffer never;
    ASSERT_TRUE(never.write(ramp(0, 10).data(), 10, std::nullopt, 48000));
    EXPECT_EQ(never.read(out.data(), 10).hostTime, 0.0);
}

TEST(PCMFloatRingBuffer, DiscardsTheOldestInWholeGranules)
{
    struct Case {
        int64_t buffered, keep, granularity, dropped, remaining;
    };
    // The excess over the amount to keep is rounded up to whole granules, then limited to what is
    // buffered. For 3000 keeping 1024 the excess of 1976 becomes 8 · 256 = 2048, so 952 remain,
    // fewer than asked for. In the last row a granule of 256 is cut to the 100 there are. A
    // negative amount to keep acts as 0, and a granularity of 0 does no harm.
    for (const Case c : {Case{3000, 1024, 256, 2048, 952}, Case{1000, 1024, 256, 0, 1000},
                         Case{2049, 1024, 256, 1280, 769}, Case{500, 0, 1, 500, 0}, Case{500, -5, 0, 500, 0},
                         Case{100, 0, 256, 100, 0}}) {
        PCMFloatRingBuffer ring;
        ASSERT_TRUE(ring.write(ramp(0, c.buffered).data(), c.buffered, 5.0, 1000));
        const auto r = ring.discardOldest(c.keep, c.granularity);
        EXPECT_EQ(r.discarded, c.dropped) << c.buffered << " keep " << c.keep;
        EXPECT_EQ(r.remaining, c.remaining);
        // The time is that of the new read position: at 1000 samples a second, 2048 dropped
        // samples move it from 5.0 to 7.048.
        EXPECT_DOUBLE_EQ(r.hostTime, 5.0 + static_cast<double>(c.dropped) / 1000.0);
        std::vector<float> out(static_cast<size_t>(c.buffered) + 1);
        const auto read = ring.read(out.data(), c.buffered);
        ASSERT_EQ(read.count, c.remaining);
        if (read.count > 0) { EXPECT_EQ(out[0], static_cast<float>(c.dropped)); }
    }
}

// A real capture thread and a real analysis thread: the reader must see the
// writer's ramp unbroken and in order, with host times that never go back and
// that match the stamps the writer gave.
TEST(PCMFloatRingBuffer, TwoThreadsSeeAnUnbrokenRampAndMonotonicHostTimes)
{
    constexpr int64_t kTotal = 1'500'000;  // exact in float (< 2^24)
    constexpr double kRate = 48000.0;
    constexpr double kStart = 100.0;
    // Far smaller than the total, so the cursors wrap hundreds of times and the writer can run
    // into a full ring.
    PCMFloatRingBuffer ring(4096);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<bool> timedOut{false};

    std::thread writer([&] {
        std::mt19937 random(1);
        std::vector<float> chunk(1024);
        int64_t position = 0;
        while (position < kTotal) {
            const int64_t count = std::min<int64_t>(1 + random() % 1024, kTotal - position);
            for (int64_t i = 0; i < count; ++i) chunk[static_cast<size_t>(i)] = static_cast<float>(position + i);
            const double hostTime = kStart + static_cast<double>(position) / kRate;
            // A refused write has stored nothing, so the same block can be offered again. The
            // deadline is checked in here because a reader that has given up leaves the ring full,
            // and the writer must still end for join() to return.
            while (!ring.write(chunk.data(), count, hostTime, kRate)) {
                if (std::chrono::steady_clock::now() > deadline) {
                    timedOut = true;
                    return;
                }
                std::this_thread::yield();
            }
            position += count;
        }
    });

    std::mt19937 random(2);
    std::vector<float> out(2048);
    int64_t expected = 0;
    double lastHostTime = 0.0;
    // Faults are counted and not asserted in the loop: a fatal assertion would return while the
    // writer is still joinable, and destroying such a thread ends the program.
    int64_t mismatches = 0;
    int64_t timeFaults = 0;
    while (expected < kTotal && !timedOut) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
        const auto r = ring.read(out.data(), 1 + random() % 2048);
        if (r.count == 0) {
            std::this_thread::yield();
            continue;
        }
        for (int64_t i = 0; i < r.count; ++i)
            mismatches += out[static_cast<size_t>(i)] != static_cast<float>(expected + i);
        // Moved on before the time check, because the read's host time is that of the position
        // after its samples.
        expected += r.count;
        // Every write is stamped, so the time of any readable position is known.
        const double exact = kStart + static_cast<double>(expected) / kRate;
        // One sample lasts about 21 µs, so a tolerance of 1 ns catches a time that is off by a
        // single position.
        if (r.hostTime < lastHostTime || std::abs(r.hostTime - exact) > 1e-9) ++timeFaults;
        lastHostTime = r.hostTime;
    }
    writer.join();
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(expected, kTotal);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(timeFaults, 0);
    EXPECT_EQ(ring.fillLevel(), 0);
}

// The analysis sleeps on the ring between hops: a write that buffers what it
// waits for, or an explicit wake, ends the sleep long before its timeout; a
// write of less leaves it asleep.
TEST(PCMFloatRingBuffer, AReaderWaitingForAHopWakesOnTheWriteThatBuffersIt)
{
    constexpr double kTimeout = 30.0;
    PCMFloatRingBuffer ring(1024);
    const std::vector<float> samples(256, 0.25f);

    for (const bool byWrite : {true, false}) {
        SCOPED_TRACE(byWrite ? "woken by a write" : "woken explicitly");
        std::atomic<bool> woke{false};
        // The wait is for a total fill level, not for new samples. Nothing is read between the
        // passes, so the first waits for 256 and the second for 512.
        const int64_t awaited = ring.fillLevel() + 256;
        const auto started = std::chrono::steady_clock::now();
        std::thread reader([&] {
            ring.waitForSamples(awaited, kTimeout);
            woke = true;
        });
        // Gives the reader time to fall asleep before the first write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(ring.write(samples.data(), 100, std::nullopt, 48000.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(woke) << "100 of 256 samples woke the reader";
        if (byWrite) {
            // 100 + 156 reaches the awaited 256 exactly.
            ASSERT_TRUE(ring.write(samples.data(), 156, std::nullopt, 48000.0));
        } else {
            // The ring holds 356 of the awaited 512 samples, so the fill level cannot end this
            // sleep.
            ring.wake();
        }
        reader.join();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(waited, kTimeout / 2) << "the reader slept until its timeout";
    }
}
