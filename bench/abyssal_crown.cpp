// Jellyfish Current (abyssal crown) with the shipped moon jelly and reef at
// 1280 × 720 on the GPU layer.
//
// BM_AbyssalCrownGpu/<tier>: one drawn frame (world pass, reef pass and jelly
//   pass, both 4× multisampled and resolved), encoded, executed and waited
//   for, in milliseconds of wall time; tier 0 economy, 1 standard; details low.
//   Budget on llvmpipe: a median of 16 ms or less at economy.
// BM_AbyssalCrownEncode: the CPU cost of encode() alone once the targets
//   exist. allocationsPerFrame counts every heap allocation of the call, the
//   command buffer's own recording included; texturesMadePerFrame counts new
//   GPU textures and must stay 0.
// BM_ReefAssetsCold / BM_ReefAssetsCached / BM_MoonJellyCold: the reef set read
//   and uploaded with nothing cached (budget 100 ms), returned from the cache
//   while held (10 µs), the moon jelly alone (50 ms).

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace velorama;

namespace {

using bench::device;
using bench::library;

std::unique_ptr<ProceduralVisualBackend> makeCrown(VisualQualityTier tier)
{
    const VisualSystemID& id = VisualSystemID::abyssalCrown();
    auto world = std::make_unique<ProceduralVisualBackend>(device(), id, tier, FluidFieldDetail::low, library(),
                                                           RenderSceneSettings{}, 1280, 720);
    world->reset(visualWorldSeed(id));
    return world;
}

void BM_AbyssalCrownGpu(benchmark::State& state)
{
    const auto tier = state.range(0) == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
    auto world = makeCrown(tier);
    bench::timeDrawnFrames(*world, state);
    state.SetLabel(tier == VisualQualityTier::economy ? "economy" : "standard");
}

void BM_AbyssalCrownEncode(benchmark::State& state)
{
    auto world = makeCrown(VisualQualityTier::economy);
    // The world makes its targets for the output size; no frame may make others.
    const auto first = world->meshLayer().meshRenderTargets();
    size_t texturesMade = 0;
    bench::timeEncodes(*world, state, [&] {
        const auto& now = world->meshLayer().meshRenderTargets();
        texturesMade += now->color != first->color || now->multisample != first->multisample
                     || now->reefDepth != first->reefDepth;
    });
    state.counters["texturesMadePerFrame"] = double(texturesMade) / double(state.iterations());
}

// Nothing holds the pieces between iterations, so every call reads and
// uploads them again (the pooled brain-coral picture excepted).
void BM_ReefAssetsCold(benchmark::State& state)
{
    auto& meshes = GeneratedVisualMeshLibrary::shared(device());
    for (auto _ : state) benchmark::DoNotOptimize(meshes.loadReefAssets().size());
}

void BM_ReefAssetsCached(benchmark::State& state)
{
    auto& meshes = GeneratedVisualMeshLibrary::shared(device());
    const auto held = meshes.loadReefAssets();
    for (auto _ : state) benchmark::DoNotOptimize(meshes.loadReefAssets().size());
}

void BM_MoonJellyCold(benchmark::State& state)
{
    auto& meshes = GeneratedVisualMeshLibrary::shared(device());
    for (auto _ : state) benchmark::DoNotOptimize(meshes.moonJellyMesh(VisualSystemID::abyssalCrown()).get());
}

} // namespace

BENCHMARK(BM_AbyssalCrownGpu)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AbyssalCrownEncode)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReefAssetsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReefAssetsCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoonJellyCold)->Unit(benchmark::kMillisecond);
