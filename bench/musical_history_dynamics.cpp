// The session's per-analysis-frame musical bookkeeping outside the director:
// the history update and the dynamics update of one frame. Budget 10 µs per
// frame on one core, and nothing allocated once the first frame has run.

#include "session/MusicalDynamicsController.h"
#include "session/MusicalHistoryAnalyzer.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace velorama {
namespace {

void BM_HistoryAndDynamicsFrame(benchmark::State& state)
{
    ManualClock clock(100.0);
    MusicalHistoryAnalyzer history;
    MusicalDynamicsController dynamics(clock);
    MusicalStructureSnapshot structure;
    structure.arc = PerformanceArcState::build;
    structure.arcProgress = 0.6f;
    structure.anticipatedCueBeat = 1 << 20;

    AudioFeaturesSnapshot audio;
    audio.activity = AudioActivityState::active;
    audio.structural.isAvailable = true;
    PerformanceClockSnapshot beat;
    beat.bpm = 128.0;
    beat.beatConfidence = 0.8f;
    beat.phraseIndex = 0;
    beat.phrasePhase = 0.0;
    beat.source = EffectiveSyncSource::midi("a MIDI endpoint name longer than the small-string buffer");

    // 8 ms frames at 128 BPM with a kick event on every beat: the history
    // closes a beat every ~59 frames and its windows are full after 128 beats.
    uint64_t frame = 0;
    uint64_t sequence = 0;
    const auto step = [&] {
        const double t = 100.0 + double(frame) * 0.008;
        clock.set(t);
        const double position = (t - 100.0) * 128.0 / 60.0;
        beat.beatIndex = int64_t(position);
        beat.beatPhase = position - double(beat.beatIndex);
        beat.barIndex = beat.beatIndex / 4;
        beat.barPhase = (position - double(beat.barIndex * 4)) / 4.0;
        audio.timestamp = t;
        audio.captureHostTime = t - 0.004;
        const float wave = 0.5f + 0.4f * std::sin(float(frame) * 0.01f);
        audio.energy = audio.structural.energy = wave;
        audio.bass = audio.structural.bass = 1.0f - wave;
        audio.structural.onsetStrength = beat.beatPhase < 0.1 ? 0.8f : 0.1f;
        audio.structural.spectralFlux = 0.1f * wave;
        if (beat.beatPhase < 0.02) {
            audio.rhythmEvent = AudioRhythmEvent{++sequence, AudioRhythmEventKind::lowFrequencyImpact, t - 0.01,
                                                 0.9f, 0.8f, 0.5f};
        }
        const MusicalHistorySummary summary = history.update(audio, beat);
        benchmark::DoNotOptimize(dynamics.update(audio, beat, summary, structure, ListeningMode::homeListening));
        ++frame;
    };
    for (int i = 0; i < 20000; ++i) step();

    const testing::AllocationWindow window;
    for (auto _ : state) step();
    const size_t allocations = window.count();
    state.counters["allocationsPerOp"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0) state.SkipWithError("the steady state allocated");
}
BENCHMARK(BM_HistoryAndDynamicsFrame);

} // namespace
} // namespace velorama
