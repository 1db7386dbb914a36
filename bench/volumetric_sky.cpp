// One integration of the volumetric sky on llvmpipe, committed and waited for:
// the economy field (budget under 1 ms) and, for reference, the ultra field,
// each over the texels a frame integrates: what a journey's camera reads at
// 1280 x 720, what a spatial world's camera and its mirror in the water read,
// and the whole texture (an owner that names no camera). Each iteration moves
// the origin, so every encode runs the pass.

#include "WorldBenchSupport.h"
#include "visuals/worlds/journeys/JourneyVisibility.h"
#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include <cmath>
#include <vector>

namespace velorama {
namespace {

enum class Sight { journey, spatialWithMirror, whole };

std::vector<VolumetricSkyField::View> viewsFor(Sight sight)
{
    constexpr float aspect = 1280.0f / 720.0f;
    switch (sight) {
    case Sight::journey: return {journey::skyView(aspect)};
    case Sight::spatialWithMirror: {
        // Looking a little down over the water, as the spatial worlds' cameras do.
        const float pitch = -0.15f, yaw = 0.6f;
        VolumetricSkyField::View view;
        view.forward = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw), 0.0f};
        view.right = {std::cos(yaw), 0.0f, -std::sin(yaw), 0.0f};
        view.up = {-std::sin(pitch) * std::sin(yaw), std::cos(pitch), -std::sin(pitch) * std::cos(yaw), 0.0f};
        view.tanHalfHeight = 0.58f;
        view.aspect = aspect;
        VolumetricSkyField::View mirror = view;
        mirror.forward.y = -view.forward.y;
        mirror.up.y = -view.up.y;
        return {view, mirror};
    }
    case Sight::whole: break;
    }
    return {};
}

void integrate(benchmark::State& state, VisualQualityTier quality, Sight sight)
{
    auto& gpu = bench::device();
    auto queue = gpu.makeCommandQueue();
    VolumetricSkyField sky(gpu, quality, true);
    const auto views = viewsFor(sight);
    float distance = 0.0f;
    for (auto _ : state) {
        distance += 0.25f;
        auto buffer = queue->makeCommandBuffer();
        sky.encode(true, *buffer, {0.0f, 2.2f, distance, 0.0f}, 4.0f, {-0.45f, 0.8f, -0.35f, 0.0f}, views);
        buffer->commit();
        if (!buffer->waitUntilCompleted(30.0)) state.SkipWithError("the GPU did not finish");
    }
    const auto window = sky.integrated();
    state.counters["texels"] = double(window.width) * window.height;
}

void BM_VolumetricSkyEconomy(benchmark::State& state, Sight sight) { integrate(state, VisualQualityTier::economy, sight); }
BENCHMARK_CAPTURE(BM_VolumetricSkyEconomy, journeyView, Sight::journey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_VolumetricSkyEconomy, spatialViewAndMirror, Sight::spatialWithMirror)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VolumetricSkyEconomy, whole, Sight::whole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VolumetricSkyUltra(benchmark::State& state, Sight sight) { integrate(state, VisualQualityTier::ultra, sight); }
BENCHMARK_CAPTURE(BM_VolumetricSkyUltra, journeyView, Sight::journey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_VolumetricSkyUltra, whole, Sight::whole)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velorama
