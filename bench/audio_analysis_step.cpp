// Cost of the per-hop analysis step. Each iteration is one 256-sample hop, the
// FFT stage on every fourth, so the mean time per iteration is the mean cost per
// hop, which must stay under 1 % of the hop's real time at 48 kHz (53.3 µs of
// 5.33 ms) on one core. The budget counter says the same per second of audio:
// the CPU time one second of audio costs, which must stay under 10 ms.

#include "audio/AudioAnalysisStep.h"
#include "audio/AudioPCMIngress.h"
#include "audio/FastAttackDetector.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace velorama;

namespace {

std::vector<float> music(size_t samples)
{
    // A bass line, a chord and noise: every band has something to do.
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(samples);
    for (size_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        out[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 55 * t) +
                                    0.1 * std::sin(2 * std::numbers::pi * 440 * t) +
                                    0.05 * std::sin(2 * std::numbers::pi * 3520 * t)) +
                 noise(random);
    }
    return out;
}

void BM_AnalysisStepPerHop(benchmark::State& state)
{
    AudioAnalysisStep step(systemClock(), 48000.0);
    const AudioAnalysisControls controls;
    AudioFeaturesSnapshot snapshot;
    const std::vector<float> signal = music(48000);
    const size_t hops = signal.size() / 256;
    size_t hop = 0;
    uint64_t processed = 0;
    for (auto _ : state) {
        step.appendHop(std::span<const float, 256>(signal.data() + (hop % hops) * 256, 256));
        ++hop;
        ++processed;
        step.analyze(controls, processed % 4 == 0, snapshot);
        benchmark::DoNotOptimize(snapshot);
    }
    // CPU time over the audio time analysed, shown as seconds per second of audio.
    state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()) * (256.0 / 48000.0),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalysisStepPerHop);

void BM_FFTStage(benchmark::State& state)
{
    SpectralAnalysis analysis(48000.0);
    const std::vector<float> signal = music(2048);
    for (int h = 0; h < 8; ++h) analysis.appendHop(std::span<const float, 256>(signal.data() + h * 256, 256));
    analysis.unrollWindow();
    for (auto _ : state) benchmark::DoNotOptimize(analysis.runFFTStage(2.0f, 1.0f));
}
BENCHMARK(BM_FFTStage);

// The fast attack path, which runs on every hop before the step: a held bass
// note with a kick and a hat every half second, so it decides events too.
void BM_FastAttackPerHop(benchmark::State& state)
{
    std::vector<float> signal = music(48000);
    for (size_t start = 0; start < signal.size(); start += 24000)
        for (size_t i = 0; i < 4800 && start + i < signal.size(); ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            signal[start + i] += static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-t / 0.1));
        }
    FastAttackDetector detector(48000.0);
    const AudioAnalysisControls controls;
    const size_t hops = signal.size() / 256;
    size_t hop = 0;
    double end = 1.0;
    for (auto _ : state) {
        end += 256.0 / 48000.0;
        auto event = detector.analyzeHop(std::span<const float>(signal.data() + (hop++ % hops) * 256, 256), end,
                                         end, controls);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_FastAttackPerHop);

// The capture side: one 10 ms stereo interleaved buffer into the ring, drained
// as the analyser would.
void BM_IngressInterleavedStereo(benchmark::State& state)
{
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    std::vector<float> block(480 * 2, 0.25f);
    std::vector<float> drain(480);
    const int channels[] = {0, 1};
    double hostTime = 1.0;
    for (auto _ : state) {
        ingress.writeInterleaved(block.data(), 480, 2, 48000, channels, hostTime);
        hostTime += 0.01;
        ring->read(drain.data(), 480);
    }
    state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_IngressInterleavedStereo);

} // namespace
