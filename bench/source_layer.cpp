// The sourced mesh layer at 1280 × 720 on the GPU layer, in milliseconds of
// wall time, each frame encoded, executed and waited for.
//
// BM_SourceLayerPass/<world>: the layer's pass alone: the grass of particle
//   weather god (64 tufts at details low), singularity bloom's three fish,
//   event horizon's nine rocks and basalt pilgrimage's rocks and statues.
//   Budget on llvmpipe: 2 ms.
// BM_SourceLayerPassBreakdown/<world>: where that pass's time goes, as
//   counters in milliseconds (the least of seven replays of one recorded
//   frame): "clear" with no draw, "whole" with every draw, "vertices" with
//   every draw scissored to one pixel, so a draw costs its vertices and its
//   triangles' setup but no fill.
// BM_LayeredWorldGpu/<world>/<layer>: one whole economy frame of the four
//   worlds that draw the layer (0 particle weather god, 1 molten overhang,
//   2 singularity bloom, 3 event horizon), details and fluid low, with the
//   layer (1) and with supporting objects off, so without it (0). Budget on
//   llvmpipe with the layer: a median of 12 ms for the two particle worlds,
//   10 ms for the two fragment worlds.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "visuals/worlds/ParticleVisualBackend.h"
#include "visuals/worlds/ProceduralVisualBackend.h"
#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace velorama;

namespace {

const VisualSystemID& worldAt(int index)
{
    const VisualSystemID* worlds[] = {&VisualSystemID::particleWeatherGod(), &VisualSystemID::singularityBloom(),
                                      &VisualSystemID::eventHorizon(), &VisualSystemID::basaltPilgrimage()};
    return *worlds[index];
}

void BM_SourceLayerPass(benchmark::State& state)
{
    const VisualSystemID& world = worldAt(int(state.range(0)));
    MusicalSourceLayer layer(bench::device(), world, SourcedWorldSettings{true, true, 512});
    auto queue = bench::device().makeCommandQueue("source layer");
    auto target = bench::outputTarget();
    float drive = 3.0f;
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        drive += 0.05f;
        // Details low: the geometry scale is 0.35.
        layer.encode(*buffer, *target, drive, {0.6f, 0.4f, 0.2f}, 0.0f, 0.3f, 0.35f, {});
        bench::finish(*buffer, state);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.SetLabel(std::string(visualWorldSlug(world)));
}
BENCHMARK(BM_SourceLayerPass)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SourceLayerPassBreakdown(benchmark::State& state)
{
    const VisualSystemID& world = worldAt(int(state.range(0)));
    MusicalSourceLayer layer(bench::device(), world, SourcedWorldSettings{true, true, 512});
    auto queue = bench::device().makeCommandQueue("source layer parts");
    auto target = bench::outputTarget();
    for (int i = 0; i < 3; ++i) {
        auto buffer = queue->makeCommandBuffer();
        layer.encode(*buffer, *target, 3.0f + 0.05f * float(i), {0.6f, 0.4f, 0.2f}, 0.0f, 0.3f, 0.35f, {});
        bench::finish(*buffer, state);
    }
    auto recorded = queue->makeCommandBuffer();
    layer.encode(*recorded, *target, 3.2f, {0.6f, 0.4f, 0.2f}, 0.0f, 0.3f, 0.35f, {});
    const auto milliseconds = [&](int drawsKept, bool onePixel) {
        double least = 1e9;
        for (int run = 0; run < 8; ++run) {
            auto buffer = queue->makeCommandBuffer();
            bench::replayPasses(*recorded, *buffer, 0, drawsKept, onePixel);
            const auto start = std::chrono::steady_clock::now();
            bench::finish(*buffer, state);
            // The least of the runs after the first: the machine is shared, and other work only adds time.
            if (run > 0) least = std::min(least, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return least;
    };
    for (auto _ : state) {
        state.counters["clear"] = milliseconds(0, false);
        state.counters["whole"] = milliseconds(-1, false);
        state.counters["vertices"] = milliseconds(-1, true);
    }
    state.SetLabel(std::string(visualWorldSlug(world)));
}
BENCHMARK(BM_SourceLayerPassBreakdown)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayeredWorldGpu(benchmark::State& state)
{
    const VisualSystemID* worlds[] = {&VisualSystemID::particleWeatherGod(), &VisualSystemID::moltenOverhang(),
                                      &VisualSystemID::singularityBloom(), &VisualSystemID::eventHorizon()};
    const VisualSystemID& world = *worlds[state.range(0)];
    const bool layered = state.range(1) != 0;
    RenderSceneSettings rendering;
    rendering.sourcedWorldDetail = SourcedWorldSettings{true, layered, 512};
    std::unique_ptr<GeneratedVisualBackend> backend;
    if (ParticleVisualBackend::isParticleWorld(world))
        backend = std::make_unique<ParticleVisualBackend>(bench::device(), world, VisualQualityTier::economy,
                                                          FluidFieldDetail::low, bench::library(), rendering, 1280, 720);
    else
        backend = std::make_unique<ProceduralVisualBackend>(bench::device(), world, VisualQualityTier::economy,
                                                            FluidFieldDetail::low, bench::library(), rendering, 1280, 720);
    backend->reset(visualWorldSeed(world));
    bench::timeDrawnFrames(*backend, state);
    state.SetLabel(std::string(visualWorldSlug(world)) + (layered ? " with its layer" : " without a layer"));
}
BENCHMARK(BM_LayeredWorldGpu)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
