// Latency probes are recorded on every analysis frame and frame-pacing samples
// on every display tick: once the first ones have sized their storage, neither
// may touch the heap.

#include "diagnostics/DiagnosticsController.h"
#include "platform/Logger.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::AllocationWindow;

TEST(RealTimeAllocation, LatencyProbesRecordWithoutAllocating)
{
    setLogSink([](LogLevel, std::string_view) {});
    DiagnosticsController controller(TraceConfiguration{false, true});
    AudioFeaturesSnapshot audio;
    audio.analysisHostTime = 100.0;
    audio.captureHostTime = 99.988;
    AudioRhythmEvent event{1, AudioRhythmEventKind::lowFrequencyImpact, 99.988, 0.9f, 0.9f, 0.2f};
    audio.rhythmEvent = event;
    audio.recentRhythmEvents.assign(AudioFeaturesSnapshot::kMaxRecentRhythmEvents, event);
    const AudioBeatTimingObservation observation;
    PerformanceClockSnapshot clock;
    // Longer than any small-string buffer: copying it would allocate.
    clock.source = EffectiveSyncSource::midi("a MIDI endpoint name longer than the small-string buffer");
    const AudioAnalysisDiagnostics analysis;
    // Twice round every waiting slot, each round closed by one frame: every
    // slot and the closing copy have their storage.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < LatencyProbeState::capacity; ++i)
            controller.beginLatencyProbe(audio, observation, clock, analysis, 100.01);
        controller.traceLatency(100.0, 100.02, 100.03);
    }
    ASSERT_FALSE(controller.hasPendingProbe());
    AllocationWindow window;
    for (int i = 0; i < 500; ++i) {
        audio.analysisHostTime += 0.008;
        controller.beginLatencyProbe(audio, observation, clock, analysis, audio.analysisHostTime + 0.004);
        // A frame from before every waiting probe: it closes nothing, so writes no line.
        controller.traceLatency(audio.analysisHostTime - 3.0, audio.analysisHostTime, audio.analysisHostTime);
    }
    const size_t allocations = window.count();
    setLogSink(nullptr);
    EXPECT_EQ(allocations, 0u);
}
