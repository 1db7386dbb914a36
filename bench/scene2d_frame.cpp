// The CPU side of one frame of each reactive scene at ultra quality on a
// 1280 × 720 target: the scene's update (drives, every node's motion, the
// geometry paths rebuilt) and the tessellation of every node into the frame's
// vertices. Budget: under 2 ms per frame, and no allocation once the first
// frame has sized the storage; each benchmark counts heap allocations over its
// timed loop and fails when there are any.

#include "model/performance/VisualFrameInput.h"
#include "visuals/scene2d/Scene2DTessellation.h"
#include "visuals/worlds/ReactiveSceneFactory.h"

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

#include <cmath>

using namespace velorama;

namespace {

constexpr double width = 1280, height = 720;

// Music at `time`: a kick every half second (120 BPM) with its bands, energy,
// onset and a waveform that swells with it.
void playMusic(VisualFrameInput& input, double time)
{
    const double phase = std::fmod(time, 0.5) / 0.5;
    const float kick = float(std::exp(-phase * 6.0));
    input.intensity = 0.85f;
    input.audio.bass = 0.35f + 0.9f * kick;
    input.audio.mid = 0.45f;
    input.audio.treble = 0.3f;
    input.audio.energy = 0.45f + 0.45f * kick;
    input.audio.onsetStrength = kick;
    input.audio.kickLikelihood = kick;
    for (size_t i = 0; i < input.audio.waveform.size(); ++i)
        input.audio.waveform[i] = (0.25f + 0.5f * kick) * float(std::sin(double(i) * 0.55 + time * 9.0));
}

void BM_SceneFrame(benchmark::State& state, const VisualSystemID& world)
{
    auto scene = makeReactiveScene(world, VisualQualityTier::ultra, width, height);
    scene->scaleMode = SceneScaleMode::resizeFill;
    scene->input.parameters = {{"bassSensitivity", 0.8}, {"glow", 0.7}};
    Scene2DTessellation tessellation;

    // The first frames (a beat, with a cue pulse at its loudest) size the storage.
    double time = 20.0;
    scene->eventPulse = 1.0f;
    for (int i = 0; i < 30; ++i) {
        time += 1.0 / 60.0;
        playMusic(scene->input, time);
        scene->update(time);
        tessellation.build(*scene, width, height);
    }

    const size_t before = velorama::testing::allocationsOnThisThread();
    int frame = 0;
    for (auto _ : state) {
        time += 1.0 / 60.0;
        if (++frame % 30 == 0) scene->eventPulse = 1.0f;   // an impact every beat
        playMusic(scene->input, time);
        scene->update(time);
        tessellation.build(*scene, width, height);
        benchmark::DoNotOptimize(tessellation.vertices().data());
    }
    const size_t allocations = velorama::testing::allocationsOnThisThread() - before;
    state.counters["allocations"] = double(allocations);
    state.counters["vertices"] = double(tessellation.vertices().size());
    if (allocations != 0) state.SkipWithError("a steady frame allocated");
}

BENCHMARK_CAPTURE(BM_SceneFrame, particles, VisualSystemID::stellarConduit())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SceneFrame, geometry, VisualSystemID::geometry())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SceneFrame, lasers, VisualSystemID::laserCathedral())->Unit(benchmark::kMillisecond);

} // namespace
