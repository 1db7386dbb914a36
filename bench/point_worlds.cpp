// The point worlds and the retained procedural motion.
//
// BM_PointWorldFrame/<world>/<tier>: one whole frame of Living Particle
//   Landscape (0) or Fiber Nebula (2) at 1280 × 720, encoded, executed and
//   waited for, in milliseconds; economy tier with details low (budget: median
//   under 12 ms on llvmpipe) and standard tier with full details (reported).
//   The median of the frames is reported as medianMs; encode allocations per
//   frame as allocationsPerFrame.
// BM_ProceduralMotionStep/<style>: one motion-state step at 60 Hz with music
//   and rhythm events, for the point worlds (-1) and the heaviest style (15,
//   plants and filaments); budget under 100 µs; a step that allocates fails.

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/ProceduralMotionState.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/MusicalPointWorldBackend.h"

#include "support/AllocationCounter.h"
#include "support/GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace velorama;

namespace {

gpu::GlDevice& device()
{
    static const std::unique_ptr<gpu::GlDevice> device = velorama::testing::makeHeadlessDevice();
    return *device;
}

VisualFrameInput musicalInput(const VisualSystemID& world, const Clock& clock, int frame)
{
    VisualFrameInput input;
    input.systemID = world;
    input.intensity = 0.85f;
    input.audio.activity = AudioActivityState::active;
    input.audio.energy = 0.7f;
    input.audio.bass = 0.6f;
    input.audio.mid = 0.4f;
    input.audio.treble = 0.3f;
    input.audio.captureHostTime = clock.now();
    if (frame % 30 == 0) {
        AudioRhythmEvent kick;
        kick.sequence = uint64_t(frame / 30 + 1);
        kick.kind = AudioRhythmEventKind::lowFrequencyImpact;
        kick.strength = 0.9f;
        kick.captureHostTime = clock.now();
        input.audio.rhythmEvent = kick;
    }
    input.musicalDynamics.bandDrive = {0.7f, 0.5f, 0.4f, 0.8f};
    input.musicalDynamics.rhythmDrive = {frame % 30 < 4 ? 0.9f : 0.1f, 0.3f, 0.1f, 0.2f};
    return input;
}

void BM_PointWorldFrame(benchmark::State& state)
{
    const VisualSystemID& world =
        state.range(0) == 0 ? ProceduralWorldCatalog::depthPointCloud() : ProceduralWorldCatalog::fiberNebula();
    const bool economy = state.range(1) == 0;
    RenderSceneSettings settings;
    settings.particles = settings.geometry = economy ? RenderDetail::low : RenderDetail::full;
    ManualClock clock{100.0};
    MusicalPointWorldBackend backend(device(), world,
                                     economy ? VisualQualityTier::economy : VisualQualityTier::standard, settings,
                                     clock);
    backend.reset(visualWorldSeed(world));
    auto queue = device().makeCommandQueue("point world frames");
    auto target = device().makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 1280, 720, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
        "scene"));

    int frame = 0;
    auto render = [&] {
        clock.advance(1.0 / 60.0);
        auto buffer = queue->makeCommandBuffer("frame");
        const VisualFrameInput input = musicalInput(world, clock, frame++);
        const size_t before = velorama::testing::allocationsOnThisThread();
        backend.encode(input, target, *buffer, 0.0, 1.0 / 60.0);
        const size_t made = velorama::testing::allocationsOnThisThread() - before;
        buffer->commit();
        if (!buffer->waitUntilCompleted(60)) state.SkipWithError("a frame did not complete");
        return made;
    };
    // The software rasteriser builds its shader variants on the first frames.
    for (int warm = 0; warm < 3; ++warm) render();

    std::vector<double> milliseconds;
    size_t allocations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        allocations += render();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["medianMs"] = milliseconds.empty() ? 0.0 : milliseconds[milliseconds.size() / 2];
    state.counters["allocationsPerFrame"] = double(allocations) / double(std::max<size_t>(milliseconds.size(), 1));
    state.counters["points"] = backend.count();
}
BENCHMARK(BM_PointWorldFrame)
    ->ArgNames({"style", "standard"})
    ->Args({0, 0})->Args({0, 1})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ProceduralMotionStep(benchmark::State& state)
{
    const VisualSystemID& world = state.range(0) == 15 ? ProceduralWorldCatalog::electricBloom()
                                                       : ProceduralWorldCatalog::depthPointCloud();
    ManualClock clock{100.0};
    ProceduralMotionState motion;
    const Float4 bands{0.7f, 0.5f, 0.4f, 0.8f};
    int frame = 0;
    auto step = [&] {
        clock.advance(1.0 / 60.0);
        const VisualFrameInput input = musicalInput(world, clock, frame);
        const Float4 rhythm{frame % 30 < 4 ? 0.9f : 0.1f, 0.3f, 0.0f, 0.0f};
        ++frame;
        return std::pair{input, rhythm};
    };
    // The filaments build their rest shape on the first step.
    {
        auto [input, rhythm] = step();
        motion.step(input, bands, rhythm, 0.7f, 1.0f / 60.0f, clock);
    }
    size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto [input, rhythm] = step();
        const size_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        motion.step(input, bands, rhythm, 0.7f, 1.0f / 60.0f, clock);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(motion.phase);
    state.counters["allocations"] = double(allocations);
    if (allocations != 0) state.SkipWithError("a motion step allocated");
}
BENCHMARK(BM_ProceduralMotionStep)->Arg(-1)->Arg(15)->Unit(benchmark::kMicrosecond);

} // namespace
