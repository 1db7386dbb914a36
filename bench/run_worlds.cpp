// The lunar and alpine run worlds on the GPU layer.
//
// BM_RunWorldGpu/<world>/<tier>: one whole frame (debris or powder simulation
//   and the render pass) encoded, executed and waited for at 1280 × 720, in
//   milliseconds. Budget on llvmpipe: 12 ms at the economy tier with low
//   details (tier 0); the standard tier (tier 1, medium details) is reported.
//   Run with --benchmark_repetitions to read medians.
// BM_RunWorldEncode/<world>: the CPU cost of encode alone (the frame's state
//   step with its five or seven ground samples, and the command recording),
//   command-buffer creation and execution outside the timing. Budget: 0.2 ms.
//   Also reports the heap allocations of encode per frame (none once running).

#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/RocheRunBackend.h"
#include "visuals/worlds/SummitfallBackend.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velorama;

namespace {

gpu::GlDevice& device()
{
    static std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    return *device;
}

struct Frame {
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<GeneratedVisualBackend> world;
    std::shared_ptr<gpu::Texture> target;
    VisualFrameInput input;

    Frame(bool lunar, int tier)
    {
        queue = device().makeCommandQueue("run world");
        RenderSceneSettings settings;
        const RenderDetail detail = tier == 0 ? RenderDetail::low : RenderDetail::medium;
        settings.particles = settings.geometry = settings.simulation = settings.atmosphere = detail;
        const auto quality = tier == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
        if (lunar)
            world = std::make_unique<RocheRunBackend>(device(), quality, settings);
        else
            world = std::make_unique<SummitfallBackend>(device(), quality, settings);
        world->reset(visualWorldSeed(world->systemID()));
        target = device().makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 1280, 720, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "scene"));
        input.rendering = settings;
        input.systemID = world->systemID();
        input.sceneMotion = 0.6f;
        input.audio.activity = AudioActivityState::active;
        input.audio.energy = 0.7f;
        input.audio.bass = 0.6f;
        input.audio.kickLikelihood = 0.5f;
        input.musicalDynamics.bandDrive = {0.7f, 0.5f, 0.4f, 0.6f};
        input.musicalDynamics.rhythmDrive = {0.6f, 0.4f, 0.3f, 0.5f};
    }

    void run()
    {
        auto buffer = queue->makeCommandBuffer();
        world->encode(input, target, *buffer, 0.0, 1.0 / 60.0);
        buffer->commit();
        buffer->waitUntilCompleted(60);
    }
};

void BM_RunWorldGpu(benchmark::State& state)
{
    Frame frame(state.range(0) == 0, int(state.range(1)));
    // The software rasteriser builds its shader variants on the first frames.
    for (int warm = 0; warm < 3; ++warm) frame.run();
    for (auto _ : state) frame.run();
    state.SetLabel(state.range(0) == 0 ? "Roche Run" : "Summitfall");
}
BENCHMARK(BM_RunWorldGpu)
    ->ArgNames({"world", "tier"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RunWorldEncode(benchmark::State& state)
{
    Frame frame(state.range(0) == 0, 1);
    frame.run();
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = frame.queue->makeCommandBuffer();
        const uint64_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        frame.world->encode(frame.input, frame.target, *buffer, 0.0, 1.0 / 60.0);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        // Committed and finished outside the timing, so the queue hands the
        // same buffer back next frame, as in the output's frame loop.
        buffer->commit();
        buffer->waitUntilCompleted(60);
        buffer.reset();
        state.ResumeTiming();
    }
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "Roche Run" : "Summitfall");
}
BENCHMARK(BM_RunWorldEncode)->ArgNames({"world"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
