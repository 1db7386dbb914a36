// The sourced mesh layer's pass alone at 1280 × 720: the grass of particle
// weather god (64 tufts at details low), singularity bloom's three fish,
// event horizon's nine rocks and basalt pilgrimage's rocks and statues,
// encoded, executed and waited for, in milliseconds of wall time. Budget on
// llvmpipe: 2 ms.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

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

} // namespace
