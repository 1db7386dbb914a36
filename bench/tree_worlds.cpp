// The tree world on llvmpipe at 1280 x 720.
//
// BM_TreeWorldGpu/<settings>: one whole frame (sun shadows, atmosphere, solid
//   world) encoded, executed and waited for at the economy tier with every
//   detail low; settings 0 the default forest settings, 1 none. Budget: 14 ms
//   median. Run with --benchmark_repetitions to read medians.
// BM_TreeWorldGpuStandard: the same at the standard tier. Reported.
// BM_TreeWorldEncode: encode alone on the CPU at the ultra tier. Budget: 0.4 ms.
// BM_TreeWorldSecondBackend: a backend built while another lives. Budget: 5 ms.

#include "WorldBenchSupport.h"

#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

using namespace velorama;

namespace {

std::optional<ForestRenderingSettings> forestSettings(int64_t which)
{
    return which == 0 ? std::optional<ForestRenderingSettings>(ForestRenderingSettings{}) : std::nullopt;
}

void BM_TreeWorldGpu(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::economy, forestSettings(state.range(0)));
    world.reset(TreeWorldVisualBackend::initialSeed);
    bench::timeDrawnFrames(world, state);
}
BENCHMARK(BM_TreeWorldGpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeWorldGpuStandard(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::standard, ForestRenderingSettings{});
    world.reset(TreeWorldVisualBackend::initialSeed);
    bench::timeDrawnFrames(world, state);
}
BENCHMARK(BM_TreeWorldGpuStandard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeWorldEncode(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::ultra, ForestRenderingSettings{});
    world.reset(TreeWorldVisualBackend::initialSeed);
    bench::timeEncodes(world, state);
}
BENCHMARK(BM_TreeWorldEncode)->Unit(benchmark::kMicrosecond);

void BM_TreeWorldSecondBackend(benchmark::State& state)
{
    TreeWorldVisualBackend first(bench::device(), VisualQualityTier::economy, ForestRenderingSettings{});
    for (auto _ : state) {
        TreeWorldVisualBackend second(bench::device(), VisualQualityTier::economy, ForestRenderingSettings{});
        benchmark::DoNotOptimize(&second);
    }
}
BENCHMARK(BM_TreeWorldSecondBackend)->Unit(benchmark::kMillisecond);

} // namespace
