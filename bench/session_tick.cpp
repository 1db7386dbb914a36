// The performance session's per-analysis-frame tick at 125 Hz through the real
// automation director, a performing show with automatic mode on over the
// default live set, traces off. Budget: p99 under 1 ms per tick.

#include "SessionBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace velorama {
namespace {

// Feeds a performance session synthetic audio snapshots and reports how long single ticks take.
// One snapshot is reused throughout: each tick moves the manual clock 8 ms on, derives the musical
// values from that time and hands the snapshot to the session. The same closure serves the untimed
// warm-up and the measured loop, so the session enters the measurement with its state already
// built up. The collected samples are then sorted for the percentiles.
void BM_SessionTick(benchmark::State& state)
{
    bench::SessionStage stage("session-tick");
    auto& session = stage.session;
    auto& liveSet = stage.liveSet;
    auto& clock = stage.clock;
    session.start();
    session.beginPerformance();
    for (const auto& id : liveSet.rotation()) benchmark::DoNotOptimize(VisualSystemCatalog::finaleBarRange(id));

    // 8 ms frames of a 128 BPM track: a 32-beat build and drop cycle with a
    // kick on every beat.
    AudioFeaturesSnapshot audio;
    audio.structural.isAvailable = true;
    uint64_t frame = 0, sequence = 0;
    const auto tick = [&] {
        const double t = 100.0 + double(frame++) * 0.008;
        clock.set(t);
        // Beats since the start: a tick adds 0.008 * 128 / 60, about 0.0171 beats, so a beat spans
        // between 58 and 59 ticks.
        const double position = (t - 100.0) * 128.0 / 60.0;
        const double phase = position - std::floor(position);
        const double cycle = std::fmod(position, 32.0);
        const bool drop = cycle < 4.0;
        // Over beats 4 to 28 the level climbs from 0.33 to 0.81, then falls to 0.2 until the next
        // drop.
        const float level = drop ? 0.9f : cycle > 28.0 ? 0.2f : 0.25f + 0.02f * float(cycle);
        const float hit = phase < 0.08 ? 1.0f : 0.1f;
        audio.timestamp = t;
        audio.captureHostTime = t - 0.004;
        audio.activity = AudioActivityState::active;
        audio.rms = audio.energy = audio.structural.energy = level;
        audio.bass = audio.structural.bass = drop || cycle < 24.0 ? 0.6f : 0.1f;
        audio.onsetStrength = audio.structural.onsetStrength = hit;
        audio.kickLikelihood = audio.structural.kickLikelihood = hit;
        // The window is wider than one tick's step, so no beat is missed; some beats catch two
        // ticks and get two events.
        if (phase < 0.02) {
            audio.rhythmEvent = AudioRhythmEvent{++sequence, AudioRhythmEventKind::lowFrequencyImpact, t - 0.01,
                                                 0.9f, 0.8f, 0.5f};
            if (audio.recentRhythmEvents.size() == 64) audio.recentRhythmEvents.erase(audio.recentRhythmEvents.begin());
            audio.recentRhythmEvents.push_back(*audio.rhythmEvent);
        }
        session.handleAnalysisFrame(audio);
    };
    // 160 s of show, about 341 beats, which fills the 64-event history before timing starts.
    for (int i = 0; i < 20000; ++i) tick();

    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        tick();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(micros.begin(), micros.end());
    const double p99 = micros[std::min(micros.size() - 1, size_t(double(micros.size()) * 0.99))];
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = p99;
    state.counters["transitions"] = double(session.state().transitionSequence);
    if (p99 >= 1000.0) state.SkipWithError("p99 of the tick is 1 ms or more");
}
BENCHMARK(BM_SessionTick)->Iterations(60000);

} // namespace
} // namespace velorama
