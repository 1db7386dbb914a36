// The seventeen augmented worlds at 1280 × 720 on the GPU layer, each beside
// its authored base alone, so the enhancement's own cost reads as the
// difference. Economy tier, every detail low, fluid low.
//
// BM_AugmentedWorldGpu/<i>/<wrapped>: one drawn frame (the base, then the
//   material passes, the volume and the composite; wrapped 0 draws the base
//   alone), encoded, executed and waited for, in milliseconds of wall time.
//   Budget on llvmpipe: the wrapped median at most the base's budget + 3 ms
//   (fragment bases 11 ms, particle bases 13 ms).
// BM_AugmentedWorldPasses/<i>/<wrapped>: the same frames, with the GPU time
//   of each labelled pass per frame as a counter (the device's pass timer).
// BM_AugmentedWorldEncode/<i>/<wrapped>: encode() alone (each frame then
//   committed and waited for, untimed, as the output does); budget the base's + 0.1 ms. allocationsPerFrame counts every heap
//   allocation of the call, the command buffer's own recording included.
//
// Worlds by index: HighFidelitySceneAugmentedBackend::supportedSystems() in order.

#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

#include <iterator>

using namespace velorama;

namespace {

const VisualSystemID& worldAt(int index)
{
    return *std::next(HighFidelitySceneAugmentedBackend::supportedSystems().begin(), index);
}

// The world as the output builds it; the base alone when `wrapped` is false
// (kept alive by its wrapper, which is returned too).
struct Built {
    std::unique_ptr<GeneratedVisualBackend> backend;
    GeneratedVisualBackend* measured = nullptr;
};

Built build(int index, bool wrapped)
{
    static ManualClock clock(100.0);
    RenderSceneSettings settings;
    settings.simulation = settings.particles = settings.atmosphere = settings.geometry = RenderDetail::low;
    const VisualBackendRequest request{bench::device(), worldAt(index), VisualQualityTier::economy, settings,
                                       FluidFieldDetail::low, bench::library(), 1280, 720, clock, nullptr};
    Built built{VisualBackendFactory::standard().make(request), nullptr};
    auto* augmented = dynamic_cast<HighFidelitySceneAugmentedBackend*>(built.backend.get());
    built.backend->reset(visualWorldSeed(worldAt(index)));
    built.measured = wrapped || !augmented ? built.backend.get()
                                           : const_cast<GeneratedVisualBackend*>(&augmented->base());
    return built;
}

std::string label(int index, bool wrapped)
{
    const std::string& id = worldAt(index).rawValue();
    return id.substr(id.rfind('.') + 1) + (wrapped ? " augmented" : " base");
}

void BM_AugmentedWorldGpu(benchmark::State& state)
{
    const bool wrapped = state.range(1) != 0;
    auto built = build(int(state.range(0)), wrapped);
    bench::timeDrawnFrames(*built.measured, state);
    state.SetLabel(label(int(state.range(0)), wrapped));
}

// Where a drawn frame's GPU time goes: milliseconds per frame of each labelled
// pass, as counters, from the device's pass timer.
void BM_AugmentedWorldPasses(benchmark::State& state)
{
    const bool wrapped = state.range(1) != 0;
    auto built = build(int(state.range(0)), wrapped);
    bench::timeDrawnPasses(*built.measured, state);
    state.SetLabel(label(int(state.range(0)), wrapped));
}

void BM_AugmentedWorldEncode(benchmark::State& state)
{
    const bool wrapped = state.range(1) != 0;
    auto built = build(int(state.range(0)), wrapped);
    bench::timeEncodes(*built.measured, state);
    state.SetLabel(label(int(state.range(0)), wrapped));
}

void worlds(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < 17; ++i)
        for (int wrapped : {0, 1}) b->Args({i, wrapped});
}

} // namespace

BENCHMARK(BM_AugmentedWorldGpu)->Apply(worlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_AugmentedWorldPasses)->Apply(worlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_AugmentedWorldEncode)->Apply(worlds)->Iterations(60)->Unit(benchmark::kMicrosecond);
