// Cost of the clock's per-analysis-frame work: a result carrying a new impact
// (gates, onset history, tempo estimate over 24 onsets, alignment, the check
// of the grid against the last bars), a busy groove, and a result without a
// new event (advance and compose only).

#include "audio/PerformanceClockController.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

AudioFeaturesSnapshot resultWithImpact(const ManualClock& clock, uint64_t sequence, double capturedAt)
{
    AudioFeaturesSnapshot s;
    s.timestamp = clock.now();
    s.captureHostTime = clock.now();
    AudioRhythmEvent e;
    e.sequence = sequence;
    e.kind = AudioRhythmEventKind::lowFrequencyImpact;
    e.captureHostTime = capturedAt;
    e.strength = 0.9f;
    e.lowFrequencyEvidence = 0.9f;
    s.rhythmEvent = e;
    return s;
}

void BM_IngestNewImpact(benchmark::State& state)
{
    ManualClock clock{1000.0};
    PerformanceClockController controller{clock};
    uint64_t sequence = 1;
    double t = 1001.0;
    for (int i = 0; i < 40; ++i, t += 0.5) {
        clock.set(t + 0.01);
        controller.ingestAudio(resultWithImpact(clock, sequence++, t));
    }
    for (auto _ : state) {
        clock.set(t + 0.01);
        benchmark::DoNotOptimize(controller.ingestAudio(resultWithImpact(clock, sequence++, t)));
        t += 0.5;
    }
}
BENCHMARK(BM_IngestNewImpact);

// A busy groove: a kick every beat and a hat between, so the bar-level
// evidence is full and every result that carries a beat weighs the grid and
// its relatives over the last bars.
void BM_IngestBusyGroove(benchmark::State& state)
{
    ManualClock clock{1000.0};
    PerformanceClockController controller{clock};
    uint64_t sequence = 1;
    double t = 1001.0;
    auto feed = [&](bool kick) {
        AudioFeaturesSnapshot s = resultWithImpact(clock, sequence++, t);
        s.rhythmEvent->kind = kick ? AudioRhythmEventKind::lowFrequencyImpact : AudioRhythmEventKind::onset;
        s.rhythmEvent->lowFrequencyEvidence = kick ? 0.9f : 0.05f;
        s.rhythmEvent->broadbandEvidence = 0.9f;
        clock.set(t + 0.01);
        s.timestamp = clock.now();
        s.captureHostTime = clock.now();
        return controller.ingestAudio(s);
    };
    for (int i = 0; i < 300; ++i, t += 0.25) feed(i % 2 == 0);
    bool kick = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(feed(kick));
        kick = !kick;
        t += 0.25;
    }
}
BENCHMARK(BM_IngestBusyGroove);

void BM_IngestWithoutNewEvent(benchmark::State& state)
{
    ManualClock clock{1000.0};
    PerformanceClockController controller{clock};
    auto s = resultWithImpact(clock, 1, 1000.0);
    for (auto _ : state) {
        clock.advance(0.008);
        s.timestamp = clock.now();
        benchmark::DoNotOptimize(controller.ingestAudio(s));
    }
}
BENCHMARK(BM_IngestWithoutNewEvent);

} // namespace
} // namespace velorama
