// One integration of the volumetric sky on llvmpipe, committed and waited for:
// the economy field (budget under 1 ms) and, for reference, the ultra field.
// Each iteration moves the origin, so every encode runs the pass.

#include "WorldBenchSupport.h"
#include "visuals/worlds/spatial/VolumetricSkyField.h"

namespace velorama {
namespace {

void integrate(benchmark::State& state, VisualQualityTier quality)
{
    auto& gpu = bench::device();
    auto queue = gpu.makeCommandQueue();
    VolumetricSkyField sky(gpu, quality, true);
    float distance = 0.0f;
    for (auto _ : state) {
        distance += 0.25f;
        auto buffer = queue->makeCommandBuffer();
        sky.encode(true, *buffer, {0.0f, 2.2f, distance, 0.0f}, 4.0f, {-0.45f, 0.8f, -0.35f, 0.0f});
        buffer->commit();
        if (!buffer->waitUntilCompleted(30.0)) state.SkipWithError("the GPU did not finish");
    }
}

void BM_VolumetricSkyEconomy(benchmark::State& state) { integrate(state, VisualQualityTier::economy); }
BENCHMARK(BM_VolumetricSkyEconomy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VolumetricSkyUltra(benchmark::State& state) { integrate(state, VisualQualityTier::ultra); }
BENCHMARK(BM_VolumetricSkyUltra)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velorama
