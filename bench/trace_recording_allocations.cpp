// Recording a latency probe or a frame-pacing sample must not allocate once the
// first one has sized the storage: these run on every analysis frame and every
// display tick. Each benchmark warms up, then counts heap allocations over its
// timed loop and fails when the steady state allocates at all.

#include "diagnostics/DiagnosticsController.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "rendering/RenderFrameTrace.h"

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

using namespace velorama;

namespace {

// Reports allocations per iteration of the timed loop and fails the benchmark
// when there were any.
class AllocationWindow {
public:
    explicit AllocationWindow(benchmark::State& state) : state_(state), start_(velorama::testing::allocationsOnThisThread()) {}
    ~AllocationWindow()
    {
        const size_t count = velorama::testing::allocationsOnThisThread() - start_;
        state_.counters["allocations"] = double(count);
        state_.counters["allocationsPerOp"] = benchmark::Counter(double(count), benchmark::Counter::kAvgIterations);
        if (count != 0) state_.SkipWithError("steady-state recording allocated");
    }

private:
    benchmark::State& state_;
    size_t start_;
};

AudioFeaturesSnapshot kickSnapshot(double analysed)
{
    AudioFeaturesSnapshot audio;
    audio.captureHostTime = analysed - 0.012;
    audio.analysisHostTime = analysed;
    AudioRhythmEvent event{1, AudioRhythmEventKind::lowFrequencyImpact, analysed - 0.012, 0.9f, 0.9f, 0.2f};
    audio.rhythmEvent = event;
    audio.recentRhythmEvents.assign(AudioFeaturesSnapshot::kMaxRecentRhythmEvents, event);
    return audio;
}

// The session's tick with the latency trace on: a probe per judged event, and
// the output offering frames from before every waiting probe, which close none.
void BM_OpenLatencyProbe(benchmark::State& state)
{
    setLogSink([](LogLevel, std::string_view) {});
    DiagnosticsController controller(TraceConfiguration{false, true});
    AudioFeaturesSnapshot audio = kickSnapshot(100.0);
    AudioBeatTimingObservation observation;
    PerformanceClockSnapshot clock;
    clock.source = EffectiveSyncSource::midi("a MIDI endpoint name longer than the small-string buffer");
    AudioAnalysisDiagnostics analysis;
    // Twice round every waiting slot, each round closed by one frame, sizes
    // every slot and the closing copy.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < LatencyProbeState::capacity; ++i)
            controller.beginLatencyProbe(audio, observation, clock, analysis, 100.01);
        controller.traceLatency(100.0, 100.02, 100.03);
    }
    {
        AllocationWindow window(state);
        for (auto _ : state) {
            audio.analysisHostTime += 0.008;
            controller.beginLatencyProbe(audio, observation, clock, analysis, audio.analysisHostTime + 0.004);
            controller.traceLatency(audio.analysisHostTime - 3.0, audio.analysisHostTime, audio.analysisHostTime);
            benchmark::ClobberMemory();
        }
    }
    setLogSink(nullptr);
}
BENCHMARK(BM_OpenLatencyProbe);

// With the latency trace off the tick and the frame completion cost one test each.
void BM_LatencyTraceOff(benchmark::State& state)
{
    DiagnosticsController controller(TraceConfiguration{false, false});
    const AudioFeaturesSnapshot audio = kickSnapshot(100.0);
    const AudioBeatTimingObservation observation;
    const PerformanceClockSnapshot clock;
    const AudioAnalysisDiagnostics analysis;
    AllocationWindow window(state);
    for (auto _ : state) {
        controller.beginLatencyProbe(audio, observation, clock, analysis, 100.01);
        controller.traceLatency(100.0, 100.02, 100.03);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LatencyTraceOff);

// One display tick's worth of frame-pacing records inside an interval: counters,
// every series, a known skip reason and an accepted presentation.
void BM_RecordFrameSamples(benchmark::State& state)
{
    setLogSink([](LogLevel, std::string_view) {});
    ManualClock clock(1000.0);
    RenderFrameTrace trace(clock);
    trace.recordSkip("engine-inflight-limit");
    trace.recordSkip("no-drawable");
    // Close one interval so the retained skip entries and series are in their steady state.
    clock.advance(3.0);
    trace.flush(false);
    double presented = clock.now();
    {
        AllocationWindow window(state);
        for (auto _ : state) {
            trace.countTick();
            trace.flush(false);
            trace.countReal();
            trace.countSubmitted();
            trace.countCompleted();
            trace.recordCPU(2.5);
            trace.recordInterpolationCPU(0.4);
            trace.recordDrawableWait(0.1);
            trace.appendSample(RenderFrameTrace::Series::gpuReal, 3.1);
            trace.appendSample(RenderFrameTrace::Series::queueWait, 0.2);
            trace.appendSample(RenderFrameTrace::Series::completion, 5.0);
            trace.recordSkip((state.iterations() & 1) ? "no-drawable" : "engine-inflight-limit");
            presented += 1.0 / 60.0;
            trace.recordPresentation(presented, presented - 0.008);
            benchmark::ClobberMemory();
        }
    }
    setLogSink(nullptr);
}
BENCHMARK(BM_RecordFrameSamples);

// A whole output path at 60 frames a second of simulated time, interval
// closings included: shows the cost of a closing amortised over its frames.
// Closings format a line, so this one reports allocations without failing.
void BM_FramePacingAt60Hz(benchmark::State& state)
{
    setLogSink([](LogLevel, std::string_view) {});
    ManualClock clock(1000.0);
    RenderFrameTrace trace(clock);
    const size_t before = velorama::testing::allocationsOnThisThread();
    for (auto _ : state) {
        clock.advance(1.0 / 60.0);
        trace.countTick();
        trace.flush(false);
        trace.countReal();
        trace.recordCPU(2.5);
        trace.recordPresentation(clock.now() - 0.002, clock.now() - 0.010);
        benchmark::ClobberMemory();
    }
    state.counters["allocationsPerFrame"] =
        benchmark::Counter(double(velorama::testing::allocationsOnThisThread() - before), benchmark::Counter::kAvgIterations);
    setLogSink(nullptr);
}
BENCHMARK(BM_FramePacingAt60Hz);

} // namespace
