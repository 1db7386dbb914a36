// Building the procedural worlds' static scene meshes on the CPU. The budget:
// the high-detail ground (89 × 113 vertices, five ground-profile evaluations
// each) in under 3 ms on one core.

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

} // namespace
