// The live analysis on a machine whose every core is busy with other work:
// twice as many spinning threads as cores (what `stress-ng --cpu 2N` does),
// a capture thread writing 10 ms blocks of a 124 BPM kick track through the
// ingress at real-time pace, as the sound server's loop thread does, and the
// analyser on its own thread, both at whatever scheduling the system allows.
// Runs 60 s (VELORAMA_BENCH_SECONDS to change; VELORAMA_BENCH_BUSY_THREADS for
// the load). Reported: ring overruns (must stay 0), catch-ups and discarded
// samples (audio skipped because the analysis fell behind), the rhythm events
// found against the kicks played, the largest gap between analysis passes and
// the analysing thread's scheduling (2 real-time, 1 raised, 0 normal).

#include "BenchEnvironment.h"

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "audio/AudioSourceManager.h"
#include "platform/Clock.h"
#include "platform/ThreadPriority.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace velorama;

namespace {

constexpr double kRate = 48000.0;
constexpr int64_t kBlock = 480;
constexpr double kBPM = 124.0;

using bench::environmentNumber;

// A kick on every beat over a quiet bass tone.
std::vector<float> kickBar()
{
    const auto samples = static_cast<size_t>(4 * 60.0 / kBPM * kRate);
    const size_t beat = samples / 4;
    std::vector<float> out(samples);
    for (size_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double sinceBeat = static_cast<double>(n % beat) / kRate;
        const double kick = 0.8 * std::exp(-sinceBeat * 30.0) *
                            std::sin(2 * std::numbers::pi * (150.0 * sinceBeat - 416.7 * sinceBeat * sinceBeat));
        out[n] = static_cast<float>(kick + 0.05 * std::sin(2 * std::numbers::pi * 55 * t));
    }
    return out;
}

void AnalysisKeepsUpWithEveryCoreBusy(benchmark::State& state)
{
    const double seconds = environmentNumber("VELORAMA_BENCH_SECONDS", 60.0);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int busyThreads = int(environmentNumber("VELORAMA_BENCH_BUSY_THREADS", 2.0 * cores));
    const std::vector<float> bar = kickBar();

    for (auto _ : state) {
        std::atomic<bool> running{true};
        std::vector<std::thread> busy;
        for (int i = 0; i < busyThreads; ++i)
            busy.emplace_back([&running, i] {
                volatile double x = 1.0 + i;
                while (running.load(std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k) x = std::sqrt(x * x + 1.0);
            });

        auto ring = std::make_shared<PCMFloatRingBuffer>(AudioSourceManager::kRingCapacity);
        AudioPCMIngress ingress(ring);
        AudioAnalyzer analyzer(ring, kRate, systemClock());
        std::atomic<double> largestGap{0.0};
        std::atomic<double> lastPublication{0.0};
        analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot&) {
            const double now = monotonicNow();
            const double last = lastPublication.exchange(now);
            if (last > 0 && now - last > largestGap.load()) largestGap.store(now - last);
        });
        analyzer.start();

        // The capture side: 10 ms blocks at their real times, as the sound server's thread writes them.
        std::thread capture([&] {
            raiseCurrentThreadPriority();
            std::vector<float> block(kBlock);
            const std::vector<int> channels;
            const auto start = std::chrono::steady_clock::now();
            const int64_t total = static_cast<int64_t>(seconds * kRate);
            for (int64_t at = 0; at < total; at += kBlock) {
                std::this_thread::sleep_until(start + std::chrono::duration<double>(double(at + kBlock) / kRate));
                for (int64_t i = 0; i < kBlock; ++i)
                    block[static_cast<size_t>(i)] = bar[static_cast<size_t>(at + i) % bar.size()];
                ingress.writeInterleaved(block.data(), kBlock, 1, kRate, channels,
                                         monotonicNow() - double(kBlock) / kRate);
            }
        });
        capture.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        analyzer.stop();
        running = false;
        for (auto& thread : busy) thread.join();

        const auto d = analyzer.diagnosticsSnapshot();
        state.counters["overruns"] = double(d.ringBufferOverruns);
        state.counters["catch_ups"] = double(d.catchUpCount);
        state.counters["discarded_samples"] = double(d.discardedSamples);
        state.counters["rhythm_events"] = double(d.rhythmEventCount);
        state.counters["kicks_played"] = std::floor(seconds * kBPM / 60.0);
        state.counters["largest_gap_ms"] = largestGap.load() * 1000.0;
        state.counters["busy_threads"] = busyThreads;
        state.counters["priority"] = d.analysisThreadPriority == "realTime" ? 2 : d.analysisThreadPriority == "raised" ? 1 : 0;
    }
}
BENCHMARK(AnalysisKeepsUpWithEveryCoreBusy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
