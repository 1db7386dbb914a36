/*
 * Moves float samples from one writing thread to one reading thread, with atomics alone between
 * them. A write copies into free slots, then publishes its time stamp, if it has one, and last the
 * write cursor. A read or discard loads that cursor, then stores the read cursor, which hands the
 * slots back, and dates its new position from the latest stamp. A reader short of samples sleeps
 * on a counter that wake() raises.
 */
#include "audio/PCMFloatRingBuffer.h"

#include "platform/AtomicWait.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace velorama {

namespace {
bool usable(double value) { return std::isfinite(value) && value > 0.0; }
} // namespace

// At least one slot, so the modulo by the capacity never divides by zero.
PCMFloatRingBuffer::PCMFloatRingBuffer(int64_t capacity)
    : capacity_(std::max<int64_t>(capacity, 1)), storage_(new float[static_cast<size_t>(capacity_)]())
{
}

bool PCMFloatRingBuffer::write(const float* samples, int64_t count, std::optional<double> hostTime,
                               double sampleRate)
{
    if (count <= 0) return true;
    const int64_t writeCursor = writeCursor_.load(std::memory_order_relaxed);
    // Pairs with the reader's release store: the slots counted as free have been copied out. An
    // outdated value only makes the free space look smaller.
    const int64_t readCursor = readCursor_.load(std::memory_order_acquire);
    const int64_t freeSpace = capacity_ - (writeCursor - readCursor);
    if (freeSpace < count) {
        overrunCounter_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    const int64_t start = writeCursor % capacity_;
    // Splits the copy at the end of the storage: with capacity 24000, cursor 47900 and count 480,
    // 100 samples go to slot 23900 and 380 to slot 0.
    const int64_t first = std::min(count, capacity_ - start);
    std::memcpy(storage_.get() + start, samples, static_cast<size_t>(first) * sizeof(float));
    if (first < count)
        std::memcpy(storage_.get(), samples + first, static_cast<size_t>(count - first) * sizeof(float));

    const int64_t end = writeCursor + count;
    if (hostTime && usable(*hostTime) && usable(sampleRate)) {
        const double endHostTime = *hostTime + static_cast<double>(count) / sampleRate;
        const uint64_t sequence = timedWriteSequence_.load(std::memory_order_relaxed);
        timedWriteSequence_.store(sequence + 1, std::memory_order_relaxed);
        // Keeps the odd sequence ahead of the values below, so a reader that sees a new value also
        // sees the sequence changed.
        std::atomic_thread_fence(std::memory_order_release);
        timedWriteEndHostTimeBits_.store(std::bit_cast<uint64_t>(endHostTime), std::memory_order_relaxed);
        timedWriteSampleRateBits_.store(std::bit_cast<uint64_t>(sampleRate), std::memory_order_relaxed);
        timedWriteCursor_.store(end, std::memory_order_release);
        timedWriteSequence_.store(sequence + 2, std::memory_order_release);
    }
    // Sequentially consistent with the reader's store of `awaitedFill_` and its
    // load of the cursor: either it sees this write or this sees it waiting.
    writeCursor_.store(end, std::memory_order_seq_cst);
    const int64_t awaited = awaitedFill_.load(std::memory_order_seq_cst);
    // The read cursor dates from the start of the write, so the fill can only be overstated: a
    // needless wake is possible, a missed one is not.
    if (awaited > 0 && end - readCursor >= awaited) wake();
    return true;
}

void PCMFloatRingBuffer::waitForSamples(int64_t count, double timeoutSeconds)
{
    // Taken before the request is published, so a wake() landing in between leaves the word
    // different from the value waited on.
    const uint32_t signal = wakeSignal_.load(std::memory_order_seq_cst);
    awaitedFill_.store(std::max<int64_t>(count, 1), std::memory_order_seq_cst);
    const int64_t buffered = writeCursor_.load(std::memory_order_seq_cst) - readCursor_.load(std::memory_order_relaxed);
    if (buffered < count) atomicWaitFor(wakeSignal_, signal, timeoutSeconds);
    awaitedFill_.store(0, std::memory_order_relaxed);
}

void PCMFloatRingBuffer::wake()
{
    wakeSignal_.fetch_add(1, std::memory_order_seq_cst);
    atomicNotifyAll(wakeSignal_);
}

PCMFloatRingBuffer::ReadResult PCMFloatRingBuffer::read(float* destination, int64_t count)
{
    if (count <= 0) return {};
    const int64_t readCursor = readCursor_.load(std::memory_order_relaxed);
    const int64_t writeCursor = writeCursor_.load(std::memory_order_acquire);
    const int64_t n = std::min(writeCursor - readCursor, count);
    if (n < 1) return {};

    const int64_t start = readCursor % capacity_;
    const int64_t first = std::min(n, capacity_ - start);
    std::memcpy(destination, storage_.get() + start, static_cast<size_t>(first) * sizeof(float));
    if (first < n) std::memcpy(destination + first, storage_.get(), static_cast<size_t>(n - first) * sizeof(float));

    const int64_t newReadCursor = readCursor + n;
    // Stored only after the copy, since the writer may overwrite these slots from here on.
    readCursor_.store(newReadCursor, std::memory_order_release);
    return {n, hostTimeAtPosition(newReadCursor)};
}

PCMFloatRingBuffer::DiscardResult PCMFloatRingBuffer::discardOldest(int64_t keep, int64_t granularity)
{
    const int64_t g = std::max<int64_t>(granularity, 1);
    const int64_t k = std::max<int64_t>(keep, 0);
    const int64_t readCursor = readCursor_.load(std::memory_order_relaxed);
    const int64_t writeCursor = writeCursor_.load(std::memory_order_acquire);
    const int64_t available = std::max<int64_t>(writeCursor - readCursor, 0);

    const int64_t excess = std::max<int64_t>(available - k, 0);
    // Rounds the excess up to whole granules: 1000 available, keep 300 and granularity 256 give
    // 700, so 768 are dropped and 232 stay. The cap applies when fewer samples exist than the
    // rounded amount.
    const int64_t dropped = std::min((excess + g - 1) / g * g, available);
    if (dropped == 0) return {0, available, hostTimeAtPosition(readCursor)};

    const int64_t newReadCursor = readCursor + dropped;
    readCursor_.store(newReadCursor, std::memory_order_release);
    return {dropped, std::max<int64_t>(writeCursor - newReadCursor, 0), hostTimeAtPosition(newReadCursor)};
}

PCMFloatRingBuffer::TimedWrite PCMFloatRingBuffer::loadTimedWrite() const
{
    // The writer never waits, so it can lap a reader that is preempted between
    // the two sequence loads; the reader then simply tries again.
    for (;;) {
        const uint64_t before = timedWriteSequence_.load(std::memory_order_acquire);
        if (before & 1u) continue;
        TimedWrite timed{
            timedWriteCursor_.load(std::memory_order_acquire),
            std::bit_cast<double>(timedWriteEndHostTimeBits_.load(std::memory_order_relaxed)),
            std::bit_cast<double>(timedWriteSampleRateBits_.load(std::memory_order_relaxed)),
        };
        std::atomic_thread_fence(std::memory_order_acquire);
        if (timedWriteSequence_.load(std::memory_order_relaxed) == before) return timed;
    }
}

double PCMFloatRingBuffer::hostTimeAtPosition(int64_t position) const
{
    const TimedWrite timed = loadTimedWrite();
    // Before the first stamp the stored bits are zero, which reads as an unusable rate.
    if (timed.cursor < position || !usable(timed.sampleRate) || !usable(timed.endHostTime)) return 0.0;
    // Counts back at the stamp's rate: a stamp ending at position 48000 at 10.0 s and 48 kHz puts
    // position 43200 at 9.9 s.
    return timed.endHostTime - static_cast<double>(timed.cursor - position) / timed.sampleRate;
}

int64_t PCMFloatRingBuffer::fillLevel() const
{
    // Loaded first, so the later write cursor cannot lie behind it; writes and reads between the
    // two loads can push the difference past the capacity, hence the clamp.
    const int64_t readCursor = readCursor_.load(std::memory_order_acquire);
    const int64_t writeCursor = writeCursor_.load(std::memory_order_acquire);
    return std::clamp<int64_t>(writeCursor - readCursor, 0, capacity_);
}

} // namespace velorama
