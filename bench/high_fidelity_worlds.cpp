// The seven high-fidelity worlds at 1280 × 720 on the GPU layer, built as the
// output builds them (all features, fluid low).
//
// BM_HighFidelityWorldGpu/<i>/<tier>: one drawn frame (every simulation pass,
//   the scene and the resolve), encoded, executed and waited for, in
//   milliseconds of wall time. tier 0 economy with every detail low (budget
//   on llvmpipe: median at most 16 ms); tier 1 standard, reported.
// BM_HighFidelityWorldPasses/<i>/<tier>: the same frames with the GPU waited
//   for after every pass; each counter is one pass label's mean milliseconds
//   per frame (passes run several times a frame, such as the cloth
//   constraints, are summed). The waits add a little to every pass, so the
//   sum exceeds the frame figure above.
// BM_HighFidelityWorldEncode/<i>: encode() alone at economy (each frame
//   then committed and waited for, untimed); budget 0.3 ms of CPU. allocationsPerFrame counts every heap allocation of
//   the call, the command buffer's own recording included.
// BM_HighFidelityUploadPool/<i>: 1,000 frames committed and completed at
//   economy; pooledBuffers is the upload pool's largest count of idle
//   buffers over the run (its limit is VisualGPUUploadPool::maximumAvailable).
//
// Worlds by index: HighFidelityVisualBackend::supportedSystems() in order.

#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <string>

using namespace velorama;

namespace {

const VisualSystemID& worldAt(int index)
{
    return *std::next(HighFidelityVisualBackend::supportedSystems().begin(), index);
}

std::unique_ptr<GeneratedVisualBackend> build(int index, VisualQualityTier tier)
{
    static ManualClock clock(100.0);
    RenderSceneSettings settings;
    if (tier == VisualQualityTier::economy)
        settings.simulation = settings.particles = settings.atmosphere = settings.geometry = RenderDetail::low;
    else
        settings.simulation = settings.particles = settings.atmosphere = settings.geometry = RenderDetail::medium;
    const VisualBackendRequest request{bench::device(), worldAt(index), tier, settings, FluidFieldDetail::low,
                                       bench::library(), 1280, 720, clock, nullptr};
    auto backend = VisualBackendFactory::standard().make(request);
    backend->reset(visualWorldSeed(worldAt(index)));
    return backend;
}

std::string label(int index)
{
    const std::string& id = worldAt(index).rawValue();
    return id.substr(id.rfind('.') + 1);
}

void BM_HighFidelityWorldGpu(benchmark::State& state)
{
    const auto tier = state.range(1) == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
    auto backend = build(int(state.range(0)), tier);
    bench::timeDrawnFrames(*backend, state);
    state.SetLabel(label(int(state.range(0))) + (state.range(1) == 0 ? " economy" : " standard"));
}

void BM_HighFidelityWorldPasses(benchmark::State& state)
{
    const auto tier = state.range(1) == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
    auto backend = build(int(state.range(0)), tier);
    bench::timeDrawnPasses(*backend, state);
    state.SetLabel(label(int(state.range(0))) + (state.range(1) == 0 ? " economy" : " standard"));
}

void BM_HighFidelityWorldEncode(benchmark::State& state)
{
    auto backend = build(int(state.range(0)), VisualQualityTier::economy);
    bench::timeEncodes(*backend, state);
    state.SetLabel(label(int(state.range(0))));
}

void BM_HighFidelityUploadPool(benchmark::State& state)
{
    auto backend = build(int(state.range(0)), VisualQualityTier::economy);
    auto queue = bench::device().makeCommandQueue("upload pool bench");
    const auto target = bench::outputTarget();
    size_t largest = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            auto commands = queue->makeCommandBuffer();
            const double time = frame / 60.0;
            backend->encode(bench::musicInput(time), target, *commands, time, 1.0 / 60.0);
            commands->commit();
            commands->waitUntilCompleted(30.0);
            bench::device().pollCommandQueues();
            const auto* world = dynamic_cast<const HighFidelityVisualBackend*>(backend.get());
            if (world && world->runtimeUploads()) largest = std::max(largest, world->runtimeUploads()->availableCount());
        }
    }
    state.counters["pooledBuffers"] = double(largest);
    state.counters["poolLimit"] = double(VisualGPUUploadPool::maximumAvailable);
    state.SetLabel(label(int(state.range(0))));
}

void worlds(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < 7; ++i)
        for (int tier : {0, 1}) b->Args({i, tier});
}

} // namespace

BENCHMARK(BM_HighFidelityWorldGpu)->Apply(worlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_HighFidelityWorldPasses)->Apply(worlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_HighFidelityWorldEncode)->DenseRange(0, 6)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HighFidelityUploadPool)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
