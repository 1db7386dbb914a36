// The eight particle worlds on the GPU layer, one frame at 1280 × 720.
//
// BM_ParticleWorldGpu/<world>/<tier>: one drawn frame (flow field, seeding
//   once, simulation, background and sprites or molten's three passes),
//   encoded, executed and waited for, in milliseconds of wall time; tier 0
//   economy, 1 standard; details low, fluid low. Budget on llvmpipe: a median
//   of 10 ms or less at economy.
// BM_ParticleWorldEncode/<world>: the CPU cost of encode() alone (each frame then
//   committed and waited for, untimed); budget 0.3 ms. allocationsPerFrame counts
//   every heap allocation of the call, the command buffer's own recording and
//   the pooled rig upload included.
//
// Worlds by index: the order of ParticleVisualBackend::worldTable().

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "visuals/worlds/ParticleVisualBackend.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace velorama;

namespace {

VisualSystemID worldAt(int index) { return VisualSystemID(ParticleVisualBackend::worldTable()[size_t(index)].identifier); }

using bench::device;
using bench::library;

std::unique_ptr<ParticleVisualBackend> makeWorld(int index, VisualQualityTier tier)
{
    auto world = std::make_unique<ParticleVisualBackend>(device(), worldAt(index), tier, FluidFieldDetail::low,
                                                         library(), RenderSceneSettings{}, 1280, 720);
    world->reset(visualWorldSeed(worldAt(index)));
    return world;
}

void BM_ParticleWorldGpu(benchmark::State& state)
{
    const int index = int(state.range(0));
    const auto tier = state.range(1) == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
    auto world = makeWorld(index, tier);
    bench::timeDrawnFrames(*world, state);
    state.SetLabel(std::string(visualWorldSlug(worldAt(index))) + (tier == VisualQualityTier::economy ? " economy" : " standard"));
}

void BM_ParticleWorldEncode(benchmark::State& state)
{
    const int index = int(state.range(0));
    auto world = makeWorld(index, VisualQualityTier::economy);
    bench::timeEncodes(*world, state);
    state.SetLabel(std::string(visualWorldSlug(worldAt(index))));
}

} // namespace

BENCHMARK(BM_ParticleWorldGpu)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ParticleWorldEncode)->DenseRange(0, 7)->Iterations(60)->Unit(benchmark::kMicrosecond);
