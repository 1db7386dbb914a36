// The spatial procedural worlds on llvmpipe at 1280 x 720, per style.
//
// BM_SpatialWorldGpu/<style>: one whole frame (field, flow, hybrid medium,
//   sky, shadow, reflection, scene, volume, layers, particles) encoded,
//   executed and waited for at the economy tier, every detail low and the
//   fluid grid low. Budget: 16 ms median. Run with --benchmark_repetitions to
//   read medians. The world's owner reads its own picture, as the output
//   does: an economy frame that hands over its reduced scene leaves bringing
//   it up to the output's pass, which BM_StageFrame counts.
// BM_SpatialWorldPasses/<style>: the economy frames of BM_SpatialWorldGpu
//   with each labelled pass timed on its own, a counter per pass in
//   milliseconds (and, under callgrind, each pass's instructions dumped under
//   its label: PassTimes.h).
// BM_SpatialWorldGpuStandard/<style>: the same at the standard tier with
//   medium details. Reported.
// BM_SpatialWorldEncode/<style>: encode alone on the CPU at the economy tier.
//   Budget: 0.3 ms; allocationsPerFrame counts the command buffer's recording
//   too.

#include "WorldBenchSupport.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

using namespace velorama;

namespace {

std::unique_ptr<ProceduralWorldBackend> makeWorld(int style, VisualQualityTier tier, RenderDetail detail,
                                                  FluidFieldDetail fluid)
{
    RenderSceneSettings settings;
    settings.geometry = settings.particles = settings.atmosphere = settings.simulation = detail;
    const auto& id = ProceduralWorldCatalog::worlds()[size_t(style)].id;
    auto world = std::make_unique<ProceduralWorldBackend>(bench::device(), id, tier, settings, fluid);
    world->acceptOwnPicture();
    world->reset(0x5eed);
    return world;
}

void BM_SpatialWorldGpu(benchmark::State& state)
{
    const auto world = makeWorld(int(state.range(0)), VisualQualityTier::economy, RenderDetail::low, FluidFieldDetail::low);
    bench::timeDrawnFrames(*world, state);
}
BENCHMARK(BM_SpatialWorldGpu)->DenseRange(0, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpatialWorldPasses(benchmark::State& state)
{
    const auto world = makeWorld(int(state.range(0)), VisualQualityTier::economy, RenderDetail::low, FluidFieldDetail::low);
    bench::timeDrawnPasses(*world, state);
}
BENCHMARK(BM_SpatialWorldPasses)->DenseRange(0, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpatialWorldGpuStandard(benchmark::State& state)
{
    const auto world =
        makeWorld(int(state.range(0)), VisualQualityTier::standard, RenderDetail::medium, FluidFieldDetail::performance);
    bench::timeDrawnFrames(*world, state);
}
BENCHMARK(BM_SpatialWorldGpuStandard)->DenseRange(0, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpatialWorldEncode(benchmark::State& state)
{
    const auto world = makeWorld(int(state.range(0)), VisualQualityTier::economy, RenderDetail::low, FluidFieldDetail::low);
    bench::timeEncodes(*world, state);
}
BENCHMARK(BM_SpatialWorldEncode)->DenseRange(0, 24)->Iterations(60)->Unit(benchmark::kMicrosecond);

} // namespace
