// The full-screen procedural worlds on the GPU layer, one frame at 1280 × 720.
//
// BM_ProceduralWorldGpu/<world>/<tier>: one drawn frame (flow field, layers and
//   world pass), encoded, executed and waited for, in milliseconds of wall
//   time; tier 0 economy, 1 standard; details low, fluid low. Budget on
//   llvmpipe: a median of 8 ms or less at economy.
// BM_ProceduralWorldEncode/<world>: the CPU cost of encode() alone (each
//   frame then committed and waited for, untimed); budget 0.3 ms. allocationsPerFrame
//   counts every heap allocation of the call, the command buffer's own
//   recording included.
//
// Worlds by index: 0 geometry, 1 laser-cathedral, 2 electrical-storm,
// 3 vector-odyssey, 4 event-horizon, 5 electric-veins, 6 singularity-bloom,
// 7 helios-dynamo, 8 black-mercury, 9 tidal-horizon, 10 neon-tunnel,
// 11 liquid-spectrum, 12 bass-reactor, 13 feedback-bloom, 14 topographic-body,
// 15 analog-nightmare, 16 impossible-machine, 17 fractal-pulse, 18 glass-waves,
// 19 prism-fault, 20 gravity-loom, 21 data-ascension, 22 triangular-flight,
// 23 billowing-smoke, 24 luminous-silk, 25 winter-wonderland.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/framework/VisualWorldSlug.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include "WorldBenchSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace velorama;

namespace {

const std::array<const VisualSystemID*, 26> worlds = {
    &VisualSystemID::geometry(),        &VisualSystemID::laserCathedral(), &VisualSystemID::electricalStorm(),
    &VisualSystemID::vectorOdyssey(),   &VisualSystemID::eventHorizon(),   &VisualSystemID::electricVeins(),
    &VisualSystemID::singularityBloom(), &VisualSystemID::heliosDynamo(),  &VisualSystemID::blackMercury(),
    &VisualSystemID::tidalHorizon(),    &VisualSystemID::neonTunnel(),     &VisualSystemID::liquidSpectrum(),
    &VisualSystemID::bassReactor(),     &VisualSystemID::feedbackBloom(),  &VisualSystemID::topographicBody(),
    &VisualSystemID::analogNightmare(), &VisualSystemID::impossibleMachine(), &VisualSystemID::fractalPulse(),
    &VisualSystemID::glassWaves(),      &VisualSystemID::prismFault(),     &VisualSystemID::gravityLoom(),
    &VisualSystemID::dataAscension(),   &VisualSystemID::triangularFlight(), &VisualSystemID::billowingSmoke(),
    &VisualSystemID::luminousSilk(),    &VisualSystemID::winterWonderland(),
};

using bench::device;
using bench::library;

std::unique_ptr<ProceduralVisualBackend> makeWorld(int index, VisualQualityTier tier)
{
    auto world = std::make_unique<ProceduralVisualBackend>(device(), *worlds[size_t(index)], tier, FluidFieldDetail::low,
                                                           library(), RenderSceneSettings{}, 1280, 720);
    world->reset(visualWorldSeed(*worlds[size_t(index)]));
    return world;
}

void BM_ProceduralWorldGpu(benchmark::State& state)
{
    const int index = int(state.range(0));
    const auto tier = state.range(1) == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
    auto world = makeWorld(index, tier);
    bench::timeDrawnFrames(*world, state);
    state.SetLabel(std::string(visualWorldSlug(*worlds[size_t(index)])) + (tier == VisualQualityTier::economy ? " economy" : " standard"));
}

void BM_ProceduralWorldEncode(benchmark::State& state)
{
    const int index = int(state.range(0));
    auto world = makeWorld(index, VisualQualityTier::economy);
    bench::timeEncodes(*world, state);
    state.SetLabel(std::string(visualWorldSlug(*worlds[size_t(index)])));
}

} // namespace

BENCHMARK(BM_ProceduralWorldGpu)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(worlds.size()) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProceduralWorldEncode)->DenseRange(0, int(worlds.size()) - 1)->Iterations(60)->Unit(benchmark::kMicrosecond);
