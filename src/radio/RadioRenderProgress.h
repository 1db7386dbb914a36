#pragma once

// How far the output has played the buffers scheduled on one playback graph,
// shared between the graph's writer thread (which records) and the engine
// (which reads). A new one per graph; both fields start at 0. Lock-free.

#include <atomic>
#include <bit>
#include <cstdint>

namespace velorama {

class RadioRenderProgress {
public:
    // Frames of the scheduled buffers the server has taken from the stream.
    std::atomic<uint64_t> completedFrames{0};
    // The bits of the monotonic time (seconds, as a double) at which the most
    // recent buffer was seen complete; 0 until the first.
    std::atomic<uint64_t> completedAtBits{0};

    // A buffer of `frames` frames was seen complete at monotonic time `at`.
    void recordCompletion(uint64_t frames, double at)
    {
        completedAtBits.store(std::bit_cast<uint64_t>(at), std::memory_order_release);
        completedFrames.fetch_add(frames, std::memory_order_acq_rel);
    }

    uint64_t frames() const { return completedFrames.load(std::memory_order_acquire); }
    double completedAt() const { return std::bit_cast<double>(completedAtBits.load(std::memory_order_acquire)); }
};

} // namespace velorama
