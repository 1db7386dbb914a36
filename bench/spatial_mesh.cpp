// Building the procedural worlds' static scene meshes on the CPU. Budgets, on
// one core: the high-detail ground (89 × 113 vertices, five ground-profile
// evaluations each) under 3 ms; the style-19 rain passage at high detail, the
// largest composition, under 40 ms.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <benchmark/benchmark.h>

using namespace velorama;

namespace {

void BM_HighDetailGround(benchmark::State& state)
{
    const auto style = int64_t(state.range(0));
    for (auto _ : state) {
        PWSceneMeshBuilder builder(style, 1);
        builder.appendGroundAndWater(style, false);
        benchmark::DoNotOptimize(builder.vertices.data());
    }
    state.SetLabel("89 x 113 vertices");
}
BENCHMARK(BM_HighDetailGround)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RainPassage(benchmark::State& state)
{
    const auto style = int64_t(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        PWSceneMeshBuilder builder(style, 1);
        builder.appendRainPassage(style);
        bytes = builder.vertices.size() * sizeof(PWMeshVertex)
                + (builder.solidIndices.size() + builder.translucentIndices.size()) * sizeof(uint32_t);
        benchmark::DoNotOptimize(builder.vertices.data());
    }
    state.counters["mesh MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_RainPassage)->Arg(19)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
