// One analysis frame of the session's automation: the musical history, the
// director's update over the real catalogue with a 40-world immersive
// rotation, and the dynamics. Budget 50 µs per frame; frames that decide
// nothing allocate nothing (only the decision list may allocate).

#include "session/AutomationDirector.h"
#include "session/MusicalDynamicsController.h"
#include "session/MusicalHistoryAnalyzer.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <variant>

namespace velorama {
namespace {

void BM_AutomationFrame(benchmark::State& state)
{
    ManualClock clock(100.0);
    MusicalHistoryAnalyzer history;
    AutomationDirector director;
    MusicalDynamicsController dynamics(clock);

    std::vector<VisualSystemID> rotation;
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) {
        if (rotation.size() == 40) break;
        rotation.push_back(descriptor.id);
    }
    VisualSystemID active = rotation.front();
    // The catalogue builds each world's journey tables on first use, once per
    // process; look them all up before measuring.
    for (const auto& id : rotation) benchmark::DoNotOptimize(VisualSystemCatalog::finaleBarRange(id));

    AudioFeaturesSnapshot audio;
    audio.structural.isAvailable = true;
    PerformanceClockSnapshot beat;
    beat.bpm = 128.0;
    beat.confidence = 0.8f;
    beat.beatConfidence = 0.8f;
    beat.barConfidence = 0.8f;

    // 8 ms frames at 128 BPM. A 32-beat cycle: a rising build of 28 beats,
    // a dip, then a loud, punchy drop; kicks on every beat.
    uint64_t frame = 0, sequence = 0;
    size_t quietAllocations = 0, decisionFrames = 0;
    const auto step = [&](bool count) {
        const double t = 100.0 + double(frame) * 0.008;
        clock.set(t);
        const double position = (t - 100.0) * beat.bpm / 60.0;
        beat.beatIndex = int64_t(position);
        beat.beatPhase = position - double(beat.beatIndex);
        beat.barIndex = beat.beatIndex / 4;
        beat.barPhase = (position - double(beat.barIndex * 4)) / 4.0;
        const double cycle = std::fmod(position, 32.0);
        const bool drop = cycle < 4.0;
        const float level = drop ? 0.9f : cycle > 28.0 ? 0.2f : 0.25f + 0.02f * float(cycle);
        const float hit = beat.beatPhase < 0.08 ? 1.0f : 0.1f;
        audio.timestamp = t;
        audio.captureHostTime = t - 0.004;
        audio.activity = AudioActivityState::active;
        audio.energy = audio.structural.energy = level;
        audio.energyTrend = audio.structural.energyTrend = drop ? 0.0f : 0.02f;
        audio.bass = audio.structural.bass = drop || cycle < 24.0 ? 0.6f : 0.1f;
        audio.onsetStrength = audio.structural.onsetStrength = hit * (drop ? 1.0f : 0.6f);
        audio.kickLikelihood = audio.structural.kickLikelihood = hit;
        audio.spectralFlux = audio.structural.spectralFlux = 0.1f + 0.3f * hit;
        audio.structural.spectralCentroid = 0.1f + 0.005f * float(cycle);
        if (beat.beatPhase < 0.02)
            audio.rhythmEvent = AudioRhythmEvent{++sequence, AudioRhythmEventKind::lowFrequencyImpact, t - 0.01,
                                                 0.9f, 0.8f, 0.5f};

        const testing::AllocationWindow window;
        const MusicalHistorySummary summary = history.update(audio, beat);
        const auto& decisions = director.update({.audio = audio,
                                                 .clock = beat,
                                                 .history = summary,
                                                 .activeVisualSystemID = active,
                                                 .style = AutoStyle::immersive,
                                                 .listeningMode = ListeningMode::homeListening,
                                                 .automaticChangesAllowed = true,
                                                 .rotation = rotation,
                                                 .changeDue = true});
        benchmark::DoNotOptimize(
            dynamics.update(audio, beat, summary, director.structure(), ListeningMode::homeListening));
        const size_t allocated = window.count();
        if (count) {
            if (decisions.empty()) quietAllocations += allocated;
            else ++decisionFrames;
        }
        // The session plays every transition: the next frame starts on the new world.
        for (const auto& decision : decisions)
            if (const auto* t = std::get_if<AutomationDecision::Transition>(&decision.value))
                active = t->visualSystemID;
        ++frame;
    };
    for (int i = 0; i < 40000; ++i) step(false);

    for (auto _ : state) step(true);
    state.counters["decisionFrames"] = double(decisionFrames);
    state.counters["quietFrameAllocations"] = double(quietAllocations);
    if (quietAllocations != 0) state.SkipWithError("a frame without decisions allocated");
}
BENCHMARK(BM_AutomationFrame);

} // namespace
} // namespace velorama
