// The shared post-processing of one world frame (feedback, two extracts, four
// blurs, composite) on the GPU layer.
//
// BM_PostProcessEncode: the CPU cost of encodeFrame alone (command-buffer
//   creation is outside the timing). Budget: under 0.1 ms. Also reports the
//   heap allocations and the textures made per frame (0 after the first).
// BM_PostProcessGpu: one whole frame encoded, executed and waited for, at
//   1280 × 720 and 1920 × 1080, in GPU milliseconds per frame.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velorama;

namespace {

struct Chain {
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<SharedVisualPostProcessor> processor;
    std::unique_ptr<VisualPostProcessHistory> history;
    std::shared_ptr<gpu::Texture> scene, output;
    VisualFrameInput input;

    Chain(gpu::GlDevice& gl, int width, int height)
    {
        queue = gl.makeCommandQueue("post-processing");
        processor = std::make_unique<SharedVisualPostProcessor>(gl, width, height, VisualQualityTier::high);
        history = std::make_unique<VisualPostProcessHistory>(gl, uint32_t(width), uint32_t(height));
        const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
        scene = gl.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, uint32_t(width),
                                                                 uint32_t(height), usage, "scene"));
        output = gl.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, uint32_t(width),
                                                                  uint32_t(height), usage, "output"));
        input.systemID = VisualSystemID::geometry();
        input.parameters = {{"trails", 0.6}, {"glow", 0.7}};
        input.audio.bass = 0.5f;
        input.audio.kickLikelihood = 0.4f;
    }

    void encode(gpu::CommandBuffer& buffer)
    {
        processor->encodeFrame(scene, input, VisualQualityTier::high, false, false, *history, output, buffer);
    }
};

gpu::GlDevice& device()
{
    static std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    return *device;
}

// The id the next texture will get, by making one: ids count up across the process.
uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_PostProcessEncode(benchmark::State& state)
{
    Chain chain(device(), 1280, 720);
    {
        auto first = chain.queue->makeCommandBuffer();
        chain.encode(*first);
        first->commit();
        first->waitUntilCompleted(30);
    }
    uint64_t allocations = 0;
    const uint64_t texturesBefore = nextTextureID(device());
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = chain.queue->makeCommandBuffer();
        const uint64_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        chain.encode(*buffer);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        buffer.reset();   // never committed: only the recording is measured
        state.ResumeTiming();
    }
    const uint64_t texturesMade = nextTextureID(device()) - texturesBefore - 1;
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
    state.counters["texturesMadePerFrame"] = double(texturesMade) / double(state.iterations());
}
BENCHMARK(BM_PostProcessEncode)->Unit(benchmark::kMicrosecond);

void BM_PostProcessGpu(benchmark::State& state)
{
    Chain chain(device(), int(state.range(0)), int(state.range(1)));
    // The software rasteriser builds its shader variants on the first frame.
    for (int warm = 0; warm < 2; ++warm) {
        auto buffer = chain.queue->makeCommandBuffer();
        chain.encode(*buffer);
        buffer->commit();
        buffer->waitUntilCompleted(60);
    }
    for (auto _ : state) {
        auto buffer = chain.queue->makeCommandBuffer();
        chain.encode(*buffer);
        buffer->commit();
        if (!buffer->waitUntilCompleted(60)) state.SkipWithError("a frame did not complete");
    }
}
BENCHMARK(BM_PostProcessGpu)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
