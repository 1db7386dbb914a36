#pragma once

// The GPU time of a device's labelled passes, summed by label while on: the
// device's pass timer waits for each pass to finish, so it is on only while
// the frames it reports run and off while anything else is timed.

#include "platform/gpu/GlDevice.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>

namespace velorama::bench {

class PassTimes {
public:
    explicit PassTimes(gpu::GlDevice& device) : device_(device) {}
    ~PassTimes() { stop(); }
    PassTimes(const PassTimes&) = delete;
    PassTimes& operator=(const PassTimes&) = delete;

    void start()
    {
        device_.setPassTimer([this](std::string_view pass, double elapsed) {
            auto found = seconds_.find(pass);
            if (found == seconds_.end()) found = seconds_.emplace(std::string(pass), 0.0).first;
            found->second += elapsed;
        });
    }
    void stop() { device_.setPassTimer({}); }

    // Each pass's time per frame as a counter, in milliseconds.
    void report(benchmark::State& state, double frames) const
    {
        for (const auto& [pass, total] : seconds_) state.counters[pass] = 1000.0 * total / frames;
    }

private:
    gpu::GlDevice& device_;
    std::map<std::string, double, std::less<>> seconds_;
};

} // namespace velorama::bench
