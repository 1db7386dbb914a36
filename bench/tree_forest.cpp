// The tree world's forest on the CPU, and the scene-graph forest on llvmpipe.
//
// BM_TreeModel/<tier>: makeModel for one seed. Budget at ultra (tier 3): 2 ms.
// BM_TreeWindStep/<tier>: one wind step of the whole forest under steady
//   music. Budget at ultra (1,964 branches): 0.3 ms, with one heap allocation
//   per step (the returned record array, reserved once).
// BM_SceneGraphForestEncode: encode alone on the CPU at 1280 x 720 (the
//   recording of the pass included). Budget: 0.3 ms.
// BM_SceneGraphForestGpu: one whole frame encoded, executed and waited for at
//   1280 x 720, in milliseconds. Reported.

#include "WorldBenchSupport.h"

#include "visuals/worlds/tree/SceneGraphForestBackend.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"
#include "visuals/worlds/tree/TreeWorldSimulation.h"

using namespace velorama;

namespace {

void BM_TreeModel(benchmark::State& state)
{
    const auto tier = VisualQualityTier(state.range(0));
    uint64_t seed = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TreeWorldGenerator::makeModel(seed++, tier));
    }
}
BENCHMARK(BM_TreeModel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_TreeWindStep(benchmark::State& state)
{
    const auto tier = VisualQualityTier(state.range(0));
    TreeWorldSimulation simulation(TreeWorldGenerator::makeModel(12345, tier));
    float time = 0.0f;
    size_t allocations = 0;
    for (auto _ : state) {
        time += 1.0f / 60.0f;
        const float beat = 0.5f + 0.5f * std::sin(6.0f * time);
        const size_t before = velorama::testing::allocationsOnThisThread();
        auto records = simulation.step(1.0f / 60.0f, time, {0.8f * beat, 0.5f, 0.4f, 0.7f}, {beat, 0.4f, 0.3f, 0.5f},
                                       {0.6f, 0, 0, 0}, 0.3f, 0.7f, beat);
        allocations += velorama::testing::allocationsOnThisThread() - before;
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["branches"] = double(simulation.model().branches.size());
    state.counters["allocationsPerStep"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_TreeWindStep)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_SceneGraphForestEncode(benchmark::State& state)
{
    SceneGraphForestBackend forest(bench::device(), VisualQualityTier::ultra);
    forest.reset(1);
    bench::timeEncodes(forest, state);
}
BENCHMARK(BM_SceneGraphForestEncode)->Iterations(60)->Unit(benchmark::kMicrosecond);

void BM_SceneGraphForestGpu(benchmark::State& state)
{
    SceneGraphForestBackend forest(bench::device(), VisualQualityTier::ultra);
    forest.reset(1);
    bench::timeDrawnFrames(forest, state);
}
BENCHMARK(BM_SceneGraphForestGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
