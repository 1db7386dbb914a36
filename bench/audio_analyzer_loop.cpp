// The whole analysis loop over ten minutes of synthetic music, fed the way a
// capture source feeds it: 10 ms blocks through the ingress, each worked off
// before the next arrives (real-time pacing on a simulated clock). Reported:
// the analysing thread's CPU time as a share of the audio's duration
// ("cpu_share", 0.01 reads "10m": one per cent of one core), and the number of
// catch-ups, which must stay 0 at this pacing.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

using namespace velorama;

namespace {

constexpr double kRate = 48000.0;
constexpr int64_t kBlock = 480;

double threadCPUSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One bar at 124 BPM of kicks, a bass line, a chord and hats, repeated.
std::vector<float> musicBar()
{
    const auto samples = static_cast<size_t>(4 * 60.0 / 124.0 * kRate);
    const size_t beat = samples / 4;
    std::mt19937 random(3);
    std::normal_distribution<float> hiss(0.0f, 0.01f);
    std::vector<float> out(samples);
    for (size_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double sinceBeat = static_cast<double>(n % beat) / kRate;
        const double kick = 0.7 * std::exp(-sinceBeat * 30.0) *
                            std::sin(2 * std::numbers::pi * (150.0 * sinceBeat - 416.7 * sinceBeat * sinceBeat));
        const double tonal = 0.15 * std::sin(2 * std::numbers::pi * 55 * t) +
                             0.05 * (std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 554 * t));
        const double offBeat = static_cast<double>((n + beat / 2) % beat) / kRate;
        const double hat = hiss(random) * 8.0 * std::exp(-offBeat * 80.0);
        out[n] = static_cast<float>(kick + tonal + hat) + hiss(random);
    }
    return out;
}

void AnalyzerLoopTenMinutesAtRealTimePace(benchmark::State& state)
{
    const std::vector<float> bar = musicBar();
    const int64_t total = static_cast<int64_t>(600.0 * kRate);
    std::vector<float> block(kBlock);
    const std::vector<int> channels;
    double cpu = 0.0;
    int64_t catchUps = 0;
    uint64_t events = 0;
    for (auto _ : state) {
        ManualClock clock(10.0);
        auto ring = std::make_shared<PCMFloatRingBuffer>();
        AudioPCMIngress ingress(ring);
        AudioAnalyzer analyzer(ring, kRate, clock);
        const double start = threadCPUSeconds();
        for (int64_t at = 0; at < total; at += kBlock) {
            for (int64_t i = 0; i < kBlock; ++i) block[static_cast<size_t>(i)] = bar[static_cast<size_t>(at + i) % bar.size()];
            const double first = clock.now();
            clock.advance(static_cast<double>(kBlock) / kRate);
            ingress.writeInterleaved(block.data(), kBlock, 1, kRate, channels, first);
            analyzer.runAvailable();
        }
        cpu = threadCPUSeconds() - start;
        const auto diagnostics = analyzer.diagnosticsSnapshot();
        catchUps = diagnostics.catchUpCount;
        events = diagnostics.rhythmEventCount;
    }
    state.counters["cpu_share"] = cpu / 600.0;
    state.counters["catch_ups"] = static_cast<double>(catchUps);
    state.counters["rhythm_events"] = static_cast<double>(events);
}
BENCHMARK(AnalyzerLoopTenMinutesAtRealTimePace)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
