#pragma once

// Helpers for the capture tests: a reader that drains the ring as the analyser
// would, and the measurements the tests make on what arrived.

#include "audio/AudioPCMIngress.h"
#include "audio/AudioSource.h"
#include "audio/PCMFloatRingBuffer.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velorama::testing {

// Reads the ring on its own thread, keeping every sample with the host time the
// ring reports at the end of each read.
class RingDrain {
public:
    struct Stamp {
        int64_t endPosition;   // samples read so far
        double hostTime;       // host time at that position
        double readAt;         // monotonic time of the read
    };

    explicit RingDrain(std::shared_ptr<PCMFloatRingBuffer> ring) : ring_(std::move(ring))
    {
        thread_ = std::thread([this] {
            std::vector<float> block(1024);
            while (!stop_.load()) {
                auto r = ring_->read(block.data(), static_cast<int64_t>(block.size()));
                if (r.count > 0) {
                    std::lock_guard lock(mutex_);
                    samples_.insert(samples_.end(), block.begin(), block.begin() + r.count);
                    stamps_.push_back({static_cast<int64_t>(samples_.size()), r.hostTime, monotonicNow()});
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        });
    }
    ~RingDrain() { finish(); }

    void finish()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<float> samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<Stamp> stamps() const
    {
        std::lock_guard lock(mutex_);
        return stamps_;
    }
    size_t size() const
    {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

private:
    std::shared_ptr<PCMFloatRingBuffer> ring_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Stamp> stamps_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline double rmsOf(const std::vector<float>& s, size_t begin, size_t end)
{
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

// Frequency from rising zero crossings, interpolated between samples.
inline double frequencyOf(const std::vector<float>& s, size_t begin, size_t end, double sampleRate)
{
    std::optional<double> first;
    double last = 0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (!first) first = at;
            last = at;
            ++crossings;
        }
    }
    if (!first || crossings < 2) return 0.0;
    return (crossings - 1) * sampleRate / (last - *first);
}

// Frequency and level of a tone, as the medians over 50 ms windows, so that a
// window broken by a dropout on a busy machine does not decide the result.
struct ToneMeasure {
    double frequency = 0;
    double rms = 0;
};

inline ToneMeasure measureTone(const std::vector<float>& s, size_t begin, size_t end, double sampleRate)
{
    const size_t window = static_cast<size_t>(sampleRate * 0.05);
    std::vector<double> frequencies, levels;
    for (size_t at = begin; at + window <= end; at += window) {
        frequencies.push_back(frequencyOf(s, at, at + window, sampleRate));
        levels.push_back(rmsOf(s, at, at + window));
    }
    if (frequencies.empty()) return {};
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {median(frequencies), median(levels)};
}

// The first stretch of `length` samples whose RMS is above `threshold`, found in
// steps of 256; nothing when the signal never gets there.
inline std::optional<size_t> loudStretch(const std::vector<float>& s, size_t length, double threshold)
{
    for (size_t at = 0; at + length <= s.size(); at += 256) {
        if (rmsOf(s, at, at + 256) > threshold && rmsOf(s, at, at + length) > threshold) return at;
    }
    return std::nullopt;
}

// Pumps the executor until `done` or the timeout; true when done.
template <typename Done>
bool pumpUntil(MainExecutor& executor, Done done, double timeoutSeconds = 10.0)
{
    double deadline = monotonicNow() + timeoutSeconds;
    while (!done()) {
        if (monotonicNow() > deadline) return false;
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Starts a source and waits for its completion; the error it completed with, or
// one saying the start did not complete in time. The completion may still come
// later (a stop cancels it), so what it writes lives as long as it does.
inline std::exception_ptr startAndWait(AudioSource& source, MainExecutor& executor, bool* completed = nullptr)
{
    struct Result {
        bool done = false;
        std::exception_ptr error;
    };
    auto result = std::make_shared<Result>();
    source.start([result](std::exception_ptr e) {
        result->error = e;
        result->done = true;
    });
    const bool done = pumpUntil(executor, [&] { return result->done; });
    if (completed) *completed = done;
    if (!done) return std::make_exception_ptr(std::runtime_error("start did not complete"));
    return result->error;
}

// Stops a source and waits for its completion; false when it did not come in time.
[[nodiscard]] inline bool stopAndWait(AudioSource& source, MainExecutor& executor)
{
    auto done = std::make_shared<bool>(false);
    source.stop([done] { *done = true; });
    return pumpUntil(executor, [&] { return *done; });
}

inline std::string describeError(std::exception_ptr error)
{
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "unknown error";
}

} // namespace velorama::testing
