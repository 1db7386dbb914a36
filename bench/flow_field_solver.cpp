// The persistent flow field on the GPU layer.
//
// BM_FlowAdvanceEncode: the CPU cost of advance() at a 60 Hz display (a solve
//   every other frame, a blend every frame), command-buffer creation outside
//   the timing. Budget: under 0.05 ms. allocationsPerFrame counts every heap
//   allocation of the call, including the command buffer's own recording
//   (its pass records and pass labels); the engine's state is all made at
//   construction.
// BM_FlowSolveGpu / BM_FlowBlendGpu: one fixed solver step (projected, high
//   tier: 8 pressure iterations) and one blend, encoded, executed and waited
//   for, in milliseconds, for each of the five grid sizes (by index: low …
//   extreme).

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "rendering/VramaShaderCache.h"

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

// The six kernels straight from the shipped shaders, as worlds without a full
// pipeline library take them.
FlowFieldPipelines pipelines()
{
    auto& d = device();
    auto& cache = VramaShaderCache::shared();
    auto library = cache.library(d);
    auto kernel = [&](const char* name) { return cache.computePipeline(d, cache.function(library, name)); };
    return FlowFieldPipelines{kernel("vrama_visual_state_update"), kernel("vrama_fluid_vorticity"),
                              kernel("vrama_fluid_divergence"),   kernel("vrama_fluid_pressure"),
                              kernel("vrama_fluid_projection"),   kernel("vrama_fluid_interpolate")};
}

FlowFieldUniforms musicBlock(float time, float delta)
{
    FlowFieldUniforms block;
    block.lanes[FlowFieldUniforms::timeLane] = {time, delta, 0, 0};
    block.lanes[FlowFieldUniforms::bandsLane] = {0.9f, 0.6f, 0.4f, 0.8f};
    block.lanes[FlowFieldUniforms::rhythmLane] = {0.7f, 0.4f, 0.3f, 0.5f};
    block.lanes[FlowFieldUniforms::activityLane] = {1.0f, 0, 0, 0};
    return block;
}

void finish(gpu::CommandBuffer& buffer, benchmark::State& state)
{
    buffer.commit();
    if (!buffer.waitUntilCompleted(60)) state.SkipWithError("the GPU did not finish");
}

void BM_FlowAdvanceEncode(benchmark::State& state)
{
    auto queue = device().makeCommandQueue("flow");
    FlowFieldEngine engine(device(), FlowFieldProfile::storm, VisualQualityTier::high, FluidFieldDetail::low, pipelines());
    {
        auto first = queue->makeCommandBuffer();
        engine.advance(musicBlock(0, 0), *first);
        finish(*first, state);
    }
    float time = 0;
    size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = queue->makeCommandBuffer();
        time += 1.0f / 60.0f;
        const FlowFieldUniforms block = musicBlock(time, 1.0f / 60.0f);
        const size_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.advance(block, *buffer));
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        buffer.reset();   // never committed: only the recording is measured
        state.ResumeTiming();
    }
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_FlowAdvanceEncode)->Unit(benchmark::kMicrosecond);

std::unique_ptr<FlowFieldEngine> settledEngine(gpu::CommandQueue& queue, int detail, benchmark::State& state)
{
    auto engine = std::make_unique<FlowFieldEngine>(device(), FlowFieldProfile::storm, VisualQualityTier::high,
                                                    allFluidFieldDetails[size_t(detail)], pipelines());
    // Settle the field and let the software rasteriser build its kernels first.
    for (int i = 0; i < 2; ++i) {
        auto buffer = queue.makeCommandBuffer();
        engine->advance(musicBlock(float(i) / 30.0f, 1.0f / 30.0f), *buffer);
        finish(*buffer, state);
    }
    return engine;
}

void BM_FlowSolveGpu(benchmark::State& state)
{
    auto queue = device().makeCommandQueue("flow");
    auto engine = settledEngine(*queue, int(state.range(0)), state);
    float time = 1;
    for (auto _ : state) {
        auto buffer = queue->makeCommandBuffer();
        time += FlowFieldEngine::fixedStep;
        engine->solve(musicBlock(time, FlowFieldEngine::fixedStep), *buffer);
        finish(*buffer, state);
    }
    state.SetLabel(rawValue(allFluidFieldDetails[size_t(state.range(0))]));
}
BENCHMARK(BM_FlowSolveGpu)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlowBlendGpu(benchmark::State& state)
{
    auto queue = device().makeCommandQueue("flow");
    auto engine = settledEngine(*queue, int(state.range(0)), state);
    for (auto _ : state) {
        auto buffer = queue->makeCommandBuffer();
        engine->interpolate(*buffer, 0.5f);
        finish(*buffer, state);
    }
    state.SetLabel(rawValue(allFluidFieldDetails[size_t(state.range(0))]));
}
BENCHMARK(BM_FlowBlendGpu)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
