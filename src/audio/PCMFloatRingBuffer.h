#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace velorama {

// The lock-free, single-producer single-consumer ring of mono float samples
// between the capture thread and the analysis queue. The reader may sleep until
// enough samples are buffered; the write that buffers them wakes it (one
// system call, and only while the reader sleeps).
//
// Cursors are absolute sample positions that only grow; position p lives in slot
// p mod capacity. The ring also remembers where the newest time-stamped write
// ended, so the reader can tell the capture host time of any position up to it.
//
// Writer side: write() from one capture thread at a time. Reader side: read(),
// discardOldest() and hostTimeAtPosition() from the analysis queue only. The
// fill level and overrun count may be read from anywhere. Nothing allocates or
// locks after construction.
class PCMFloatRingBuffer {
public:
    static constexpr int64_t kDefaultCapacity = 24000;  // half a second at 48 kHz

    explicit PCMFloatRingBuffer(int64_t capacity = kDefaultCapacity);
    PCMFloatRingBuffer(const PCMFloatRingBuffer&) = delete;
    PCMFloatRingBuffer& operator=(const PCMFloatRingBuffer&) = delete;

    int64_t capacity() const { return capacity_; }

    // Writes all `count` samples or none. A write that does not fit is refused
    // whole and counted as an overrun. A finite, positive host time (of the first
    // sample) with a finite, positive sample rate makes this the newest
    // time-stamped write; otherwise the previous stamp stays in force.
    bool write(const float* samples, int64_t count, std::optional<double> hostTime, double sampleRate);

    struct ReadResult {
        int64_t count = 0;
        double hostTime = 0.0;  // host time at the end of what was read, 0 when unknown
    };
    // Reads at most `count` samples, fewer when fewer are buffered.
    ReadResult read(float* destination, int64_t count);

    struct DiscardResult {
        int64_t discarded = 0;
        int64_t remaining = 0;
        double hostTime = 0.0;  // host time at the new read position, 0 when unknown
    };
    // Drops the oldest samples so that at most `keep` remain, in whole multiples
    // of `granularity`. keep 0 with granularity 1 empties the ring.
    DiscardResult discardOldest(int64_t keep, int64_t granularity);

    // Host time of an absolute position, derived from the newest time-stamped
    // write; 0 when the position lies beyond it or no usable stamp exists.
    double hostTimeAtPosition(int64_t position) const;

    // Reader side: sleeps until at least `count` samples are buffered, `wake`
    // is called or `timeoutSeconds` have passed; it may also return early.
    void waitForSamples(int64_t count, double timeoutSeconds);
    // Ends a sleep in waitForSamples at once; from any thread.
    void wake();

    int64_t fillLevel() const;
    int64_t overrunCount() const { return overrunCounter_.load(std::memory_order_relaxed); }
    int64_t readPosition() const { return readCursor_.load(std::memory_order_acquire); }
    int64_t writePosition() const { return writeCursor_.load(std::memory_order_acquire); }

private:
    struct TimedWrite {
        int64_t cursor;
        double endHostTime;
        double sampleRate;
    };
    TimedWrite loadTimedWrite() const;

    const int64_t capacity_;
    std::unique_ptr<float[]> storage_;

    // Each side's cursor on its own cache line, so the two threads do not fight
    // over one line on every write and read.
    alignas(64) std::atomic<int64_t> readCursor_{0};
    alignas(64) std::atomic<int64_t> writeCursor_{0};
    std::atomic<int64_t> overrunCounter_{0};
    // The reader's sleep: the number of samples it waits for (0 while awake)
    // and the word it sleeps on, raised by whoever wakes it.
    alignas(64) std::atomic<int64_t> awaitedFill_{0};
    std::atomic<uint32_t> wakeSignal_{0};
    // The newest time-stamped write. The three values must be read as one: a
    // sequence count (odd while the writer updates them) lets the reader retry
    // instead of mixing the end time of one write with the cursor of another.
    std::atomic<uint64_t> timedWriteSequence_{0};
    std::atomic<int64_t> timedWriteCursor_{0};
    std::atomic<uint64_t> timedWriteEndHostTimeBits_{0};
    std::atomic<uint64_t> timedWriteSampleRateBits_{0};
};

} // namespace velorama
