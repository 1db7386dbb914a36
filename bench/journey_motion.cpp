// One frame of a journey's motion on the CPU: the motion state's step and the
// creatures the frame encode steps after it. Luminous Reef steers 90 swimmers
// toward fixed targets; Moonwake 48 swimmers, the whale's tour and its trail.
// Budget: under 50 µs a frame, and no heap allocation in a frame without a
// stream change (a frame that allocates fails the benchmark).

#include "visuals/framework/NewJourneyMotionState.h"
#include "visuals/worlds/journeys/JourneyFrameComputations.h"

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

#include <cmath>

namespace velorama {
namespace {

struct Frame {
    std::optional<AudioRhythmEvent> event;
    Float2 pulses;
};

void runFrames(benchmark::State& state, int style, int schoolSize)
{
    NewJourneyMotionState motion;
    motion.swimmers = journey::makeSwimmers(schoolSize);
    std::vector<Float3> targets;
    for (int k = 0; k < schoolSize; ++k)
        targets.push_back({6.0f * std::sin(0.7f * float(k)), 2.0f + float(k % 4), 20.0f + float(k % 9)});
    const bool moonwake = style == 9;

    double now = 200.0;
    uint64_t sequence = 0;
    int frame = 0;
    std::optional<AudioRhythmEvent> event;
    const auto oneFrame = [&] {
        ++frame;
        now += 1.0 / 60.0;
        if (frame % 15 == 0) {
            AudioRhythmEvent e;
            e.sequence = ++sequence;
            e.kind = frame % 30 == 0 ? AudioRhythmEventKind::lowFrequencyImpact : AudioRhythmEventKind::onset;
            e.strength = 0.8f;
            e.captureHostTime = now - 0.02;
            event = e;
        } else if (frame % 15 == 3) {
            event.reset();
        }
        const Float4 bands{0.6f, 0.4f, 0.3f, 0.5f};
        const Float2 pulses{frame % 15 < 2 ? 0.8f : 0.1f, 0.2f};
        motion.advance(0.008f, false, event, 0, bands, pulses, 0.8f, 1.0f / 60.0f, 1.0f, 0.9f, 0.5f, 1.0f, now);
        const float speed = 1.5f + 1.2f * motion.impactMotion + 0.8f * motion.bands.x;
        for (size_t k = 0; k < motion.swimmers.size(); ++k)
            motion.swimmers[k].steer(targets[k], speed + 1.65f * float(k % 3) * 0.1f, 1.0f / 60.0f, 1.9f);
        if (moonwake) {
            JourneySwimmer whale = motion.whale;
            const float excitement = std::max({motion.impactMotion, journey::focusPulse(motion),
                                               journey::signaturePulse(motion, 0.55f)});
            motion.whaleEncounter.advance(whale, motion.bands.x, excitement, 1.0f / 60.0f);
            motion.whale = whale;
        }
        motion.interactions.advance(motion.whale, style == 4, moonwake, 1.0f / 60.0f, motion.time,
                                    {motion.bands.x, motion.bands.y}, motion.impactMotion, 1.0f);
    };
    oneFrame();   // the first frame takes its stream

    const size_t before = velorama::testing::allocationsOnThisThread();
    for (auto _ : state) {
        oneFrame();
        benchmark::DoNotOptimize(motion.distance);
    }
    const size_t made = velorama::testing::allocationsOnThisThread() - before;
    state.counters["allocations"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
    if (made != 0) state.SkipWithError("a journey frame allocated");
}

void BM_JourneyFrameLuminousReef(benchmark::State& state) { runFrames(state, 1, 90); }
BENCHMARK(BM_JourneyFrameLuminousReef)->Unit(benchmark::kMicrosecond);

void BM_JourneyFrameMoonwake(benchmark::State& state) { runFrames(state, 9, 48); }
BENCHMARK(BM_JourneyFrameMoonwake)->Unit(benchmark::kMicrosecond);

// Lantern River: the 24 lanterns in nine substeps a frame.
void BM_JourneyFrameLanternRiver(benchmark::State& state) { runFrames(state, 4, 0); }
BENCHMARK(BM_JourneyFrameLanternRiver)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
