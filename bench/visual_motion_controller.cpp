// One motion-controller step, as every visible world runs it up to 60 times a
// second: a journey world (chapters, travel rule) and geometry. Budget: under
// 5 µs per step and no heap allocation in the steady state; the allocation
// count per step is reported and a step that allocates fails the benchmark.

#include "model/catalog/NewJourneyCatalog.h"
#include "platform/Clock.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

namespace velorama {
namespace {

void runSteps(benchmark::State& state, const VisualSystemID& world)
{
    ManualClock clock{100.0};
    VisualMotionController motion(world, clock);
    motion.reset(visualWorldSeed(world));

    VisualFrameInput input;
    input.parameters = {{"cameraMotion", 0.4}, {"cruiseSpeed", 0.6}, {"bassSensitivity", 0.8}};
    input.audio.activity = AudioActivityState::active;
    input.clock.beatConfidence = 0.8f;
    input.musicalDynamics.arcDrive = {0.4f, 0.1f, 0.2f, 0.1f};
    VisualAudioUniforms audio{{0.6f, 0.4f, 0.3f, 0.7f}, {0.2f, 0.1f, 0.0f, 0.0f}, {0.7f, 0.0f, 0.0f, 0.0f}};

    uint64_t sequence = 0;
    int frame = 0;
    // Warm up: catalogue lookups and the journey-world set are built on first use.
    motion.update(input, audio, 1.0f / 60.0f);

    const size_t before = velorama::testing::allocationsOnThisThread();
    for (auto _ : state) {
        ++frame;
        clock.advance(1.0 / 60.0);
        input.clock.beatIndex = frame / 28;
        input.clock.beatPhase = double(frame % 28) / 28.0;
        input.clock.barIndex = frame / 112;
        input.audio.captureHostTime = clock.now();
        if (frame % 14 == 0) {
            AudioRhythmEvent kick;
            kick.sequence = ++sequence;
            kick.kind = frame % 28 == 0 ? AudioRhythmEventKind::lowFrequencyImpact : AudioRhythmEventKind::onset;
            kick.strength = 0.8f;
            kick.captureHostTime = clock.now() - 0.02;
            input.audio.rhythmEvent = kick;
        } else {
            input.audio.rhythmEvent.reset();
        }
        audio.rhythm.x = frame % 28 < 3 ? 0.9f : 0.1f;
        benchmark::DoNotOptimize(motion.update(input, audio, 1.0f / 60.0f));
    }
    const size_t made = velorama::testing::allocationsOnThisThread() - before;
    state.counters["allocations"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
    if (made != 0) state.SkipWithError("a motion step allocated");
}

void BM_MotionStepJourney(benchmark::State& state) { runSteps(state, NewJourneyCatalog::lanternRiver()); }
BENCHMARK(BM_MotionStepJourney)->Unit(benchmark::kNanosecond);

void BM_MotionStepTravelJourney(benchmark::State& state) { runSteps(state, VisualSystemID::vectorOdyssey()); }
BENCHMARK(BM_MotionStepTravelJourney)->Unit(benchmark::kNanosecond);

void BM_MotionStepGeometry(benchmark::State& state) { runSteps(state, VisualSystemID::geometry()); }
BENCHMARK(BM_MotionStepGeometry)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace velorama
