// The output's own passes of one 1920 × 1080 frame on the GPU layer: the
// upscale from a 1280 × 720 world picture, the transition at the internal
// size, the EDR post-processing (geometry's look) and the SDR conversion.
//
// BM_OutputPassesEncode: the CPU cost of encoding the four passes into a
//   recycled command buffer (its creation and execution are outside the timing). Budget: under 0.1 ms. Also reports
//   the heap allocations and the textures made per frame (none: every texture
//   is made before the first frame).
// BM_OutputPassesGpu/N: the same frame encoded, executed and waited for, in
//   milliseconds per frame on this machine's GPU: N = 0 all four passes, then
//   1 transition (blur dissolve), 2 upscale, 3 post, 4 SDR alone, 5 the post
//   and the SDR conversion in one pass, as a frame whose extended-range
//   picture nobody reads has them.

#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "output/OutputSpatialUpscaler.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"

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
    static constexpr uint32_t internalWidth = 1280, internalHeight = 720, width = 1920, height = 1080;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::RenderPipelineState> sdr, post, sdrPost, transition, crossfade;
    std::unique_ptr<OutputSpatialUpscaler> upscaler;
    std::shared_ptr<gpu::Texture> departing, arriving, transitioned, master, final, sdrTarget;
    OutputTransitionConstants transitionConstants{0.4f, true, VisualTransitionKind::blurDissolve, 0.5f};
    OutputPostConstants postConstants{true, 0.6f, 0.8f, 0.5f, 0.7f};

    explicit Frame(gpu::GlDevice& gl)
    {
        queue = gl.makeCommandQueue("output passes");
        sdr = makeSDRPipeline(gl);
        post = makePostPipeline(gl, {4, false});
        sdrPost = makePostPipeline(gl, {4, true});
        transition = makeTransitionPipeline(gl, transitionConstants.kind);
        crossfade = makeTransitionPipeline(gl, VisualTransitionKind::crossfade);
        upscaler = std::make_unique<OutputSpatialUpscaler>(gl, int(internalWidth), int(internalHeight), int(width),
                                                           int(height), OutputReconstructionPreference::automatic);
        const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
        auto make = [&](gpu::PixelFormat format, uint32_t w, uint32_t h, const char* label) {
            return gl.makeTexture(gpu::TextureDescriptor::texture2D(format, w, h, usage, label));
        };
        departing = make(gpu::PixelFormat::rgba16Float, internalWidth, internalHeight, "departing");
        arriving = make(gpu::PixelFormat::rgba16Float, internalWidth, internalHeight, "arriving");
        transitioned = make(gpu::PixelFormat::rgba16Float, internalWidth, internalHeight, "transition");
        master = make(gpu::PixelFormat::rgba16Float, width, height, "master");
        final = make(gpu::PixelFormat::rgba16Float, width, height, "final");
        sdrTarget = make(outputSDRPixelFormat, width, height, "sdr");
        auto clear = queue->makeCommandBuffer();
        clearTexture(departing, *clear, 1.0);
        clearTexture(arriving, *clear, 1.0);
        clear->commit();
        clear->waitUntilCompleted(30);
    }

    // Pass 0 encodes all four; 1 … 6 only the transition, upscale, post, SDR, SDR post or crossfade pass.
    void encode(gpu::CommandBuffer& buffer, int64_t only = 0)
    {
        if (only == 0 || only == 1) encodeTransition(buffer, transition, departing, arriving, transitioned, transitionConstants);
        if (only == 0 || only == 2) upscaler->encode(transitioned, master, buffer);
        if (only == 0 || only == 3) encodeEDRPost(buffer, post, master, transitioned, final, postConstants);
        if (only == 0 || only == 4) encodeSDRConversion(buffer, sdr, final, sdrTarget);
        if (only == 5) encodeSDRPost(buffer, sdrPost, master, transitioned, sdrTarget, postConstants);
        if (only == 6) encodeTransition(buffer, crossfade, departing, arriving, transitioned, transitionConstants);
    }
};

// The id the next texture will get, by making one: ids count up across the process.
uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_OutputPassesEncode(benchmark::State& state)
{
    Frame frame(device());
    {
        auto first = frame.queue->makeCommandBuffer();
        frame.encode(*first);
        first->commit();
        first->waitUntilCompleted(60);
    }
    uint64_t allocations = 0;
    const uint64_t texturesBefore = nextTextureID(device());
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = frame.queue->makeCommandBuffer();
        const uint64_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        frame.encode(*buffer);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        // Run outside the timing, so the queue hands the same command buffer
        // and its recorded lists back next frame, as in the output's frame loop.
        buffer->commit();
        buffer->waitUntilCompleted(60);
        buffer.reset();
        state.ResumeTiming();
    }
    const uint64_t texturesMade = nextTextureID(device()) - texturesBefore - 1;
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
    state.counters["texturesMadePerFrame"] = double(texturesMade) / double(state.iterations());
}
// A fixed count: each frame also runs on the GPU, outside the timing.
BENCHMARK(BM_OutputPassesEncode)->Unit(benchmark::kMicrosecond)->Iterations(60);

void BM_OutputPassesGpu(benchmark::State& state)
{
    Frame frame(device());
    for (int warm = 0; warm < 2; ++warm) {
        auto buffer = frame.queue->makeCommandBuffer();
        frame.encode(*buffer);
        buffer->commit();
        buffer->waitUntilCompleted(60);
    }
    for (auto _ : state) {
        auto buffer = frame.queue->makeCommandBuffer();
        frame.encode(*buffer, state.range(0));
        buffer->commit();
        if (!buffer->waitUntilCompleted(60)) state.SkipWithError("a frame did not complete");
    }
}
BENCHMARK(BM_OutputPassesGpu)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
