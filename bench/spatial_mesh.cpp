// Building the procedural worlds' static scene meshes on the CPU. Budgets, on
// one core: the high-detail ground (89 × 113 vertices, five ground-profile
// evaluations each) under 3 ms; the style-19 rain passage at high detail under
// 40 ms; every style's whole composition, at either detail, under 50 ms. Each
// style reports its mesh's size (vertices plus indices) and the page faults a
// build takes: where a first touch of fresh memory is expensive (a
// paravirtualised guest under memory pressure) those, not the arithmetic,
// decide the time, so the figure shows which of the two was measured.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

using namespace velorama;

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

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

void BM_Style(benchmark::State& state)
{
    const auto style = int64_t(state.range(0));
    const auto high = int(state.range(1));
    size_t bytes = 0, vertices = 0;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        PWSceneMeshBuilder builder(style, high);
        builder.buildStyle(style);
        vertices = builder.vertices.size();
        bytes = vertices * sizeof(PWMeshVertex)
                + (builder.solidIndices.size() + builder.translucentIndices.size()) * sizeof(uint32_t);
        benchmark::DoNotOptimize(builder.vertices.data());
    }
    state.counters["mesh MB"] = double(bytes) / 1e6;
    state.counters["vertices"] = double(vertices);
    state.counters["faults"] = benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}
// On a shared machine the fastest of several repetitions is the build's own cost.
BENCHMARK(BM_Style)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 24, 1), {0, 1}})
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

} // namespace
