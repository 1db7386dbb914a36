#pragma once

// The GPU time of a device's labelled passes, summed by label while on: the
// device's pass timer waits for each pass to finish, so it is on only while
// the frames it reports run and off while anything else is timed.
// Run under callgrind, each pass's instructions are also dumped under its
// label as it finishes (a client request, nothing outside valgrind): with
// LP_NUM_THREADS=0 a software rasteriser draws the pass on this thread before
// the timer hears of it, so a dump holds that pass's work alone, e.g.
//   LP_NUM_THREADS=0 valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//     --toggle-collect='velorama::gpu::GlCommandExecutor::execute*' <bench> ...
// then `callgrind_annotate` or the dumps' "summary:" lines per "desc: Trigger".

#include "platform/gpu/GlDevice.h"

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include <cstdint>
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
#ifdef CALLGRIND_ZERO_STATS
        // Run with --instr-atstart=no, the compiles before go at full speed.
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;   // the frames before are no pass's
#endif
        device_.setPassTimer([this](std::string_view pass, double elapsed) {
            auto found = seconds_.find(pass);
            if (found == seconds_.end()) found = seconds_.emplace(std::string(pass), Tally{}).first;
            found->second.seconds += elapsed;
            ++found->second.runs;
#ifdef CALLGRIND_DUMP_STATS_AT
            const std::string label(pass);
            CALLGRIND_DUMP_STATS_AT(label.c_str());
#endif
        });
    }
    void stop() { device_.setPassTimer({}); }

    // Each pass's time per frame as a counter, in milliseconds.
    void report(benchmark::State& state, double frames) const
    {
        for (const auto& [pass, tally] : seconds_) state.counters[pass] = 1000.0 * tally.seconds / frames;
    }
    // How often each pass ran per frame, as counters named "runs: " + the pass,
    // so a pass that runs more than once a frame shows.
    void reportRuns(benchmark::State& state, double frames) const
    {
        for (const auto& [pass, tally] : seconds_) state.counters["runs: " + pass] = double(tally.runs) / frames;
    }

private:
    gpu::GlDevice& device_;
    struct Tally {
        double seconds = 0;
        int64_t runs = 0;
    };
    std::map<std::string, Tally, std::less<>> seconds_;
};

} // namespace velorama::bench
