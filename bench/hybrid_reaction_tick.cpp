// The reaction tick of the hybrid 30-to-60 presentation: the newest real
// frame through the full-screen reaction pass, then the SDR conversion, into
// the next of the three hybrid target pairs; at the economy tier the two are
// one pass straight to the SDR target.
//
// BM_HybridReactionEncode: at 1920 × 1080, CPU time of encodeHybridReaction (command buffer
//   included; the buffer is dropped uncommitted outside the timing). Budget:
//   under 0.1 ms. Also reports heap allocations and textures made per tick
//   (textures: none once the hybrid resources exist).
// BM_HybridReactionGpu/<height>/<tier>: the same tick encoded, executed and
//   waited for, in milliseconds per tick on this machine's GPU, at 1280 × 720
//   and 1920 × 1080, at the economy (0) and ultra (3) tiers. Budget on
//   llvmpipe: 8 ms at 1280 × 720, economy.

#include "WorldBenchSupport.h"

#include "output/MasterOutputRenderer.h"
#include "output/OutputRenderPasses.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/DefaultDevice.h"

#include <chrono>

using namespace velorama;

namespace {

// A renderer at the output size with its hybrid resources made, and a real
// frame of steady music to react on.
struct ReactionTick {
    ManualClock clock{100.0};
    MainExecutor executor{clock};
    bench::ShaderFolder shaders;
    std::unique_ptr<MasterOutputRenderer> renderer;
    MasterOutputFrame real;
    PerformanceSessionState session;

    explicit ReactionTick(int height = 1080, VisualQualityTier tier = VisualQualityTier::ultra)
    {
        const int width = height * 16 / 9;
        gpu::setDefaultDevice(&bench::device());
        MasterOutputRendererServices services{executor, clock};
        services.shaders = shaders.path;
        renderer = std::make_unique<MasterOutputRenderer>(std::move(services), width, height, tier,
                                                          height, false, OutputReconstructionPreference::automatic,
                                                          RenderSceneSettings{}, FluidFieldDetail::detailed);
        real.masterTexture = bench::device().makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, uint32_t(width), uint32_t(height), gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "real frame"));
        auto clear = renderer->queue()->makeCommandBuffer();
        clearTexture(real.masterTexture, *clear, 1.0);
        clear->commit();
        clear->waitUntilCompleted(60);
        session.audio.transient = 0.4f;
        session.audio.kickLikelihood = 0.8f;
        session.audio.bass = 0.6f;
        session.audio.mid = 0.3f;
        session.audio.treble = 0.5f;
        session.audio.energy = 0.7f;
    }
    ~ReactionTick()
    {
        renderer.reset();
        gpu::setDefaultDevice(nullptr);
    }
    std::optional<MasterOutputFrame> encode() { return renderer->encodeHybridReaction(real, session, true); }
};

uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_HybridReactionEncode(benchmark::State& state)
{
    ReactionTick tick;
    if (auto first = tick.encode()) {
        first->commandBuffer->commit();
        first->commandBuffer->waitUntilCompleted(60);
    } else {
        state.SkipWithError("no reaction frame");
        return;
    }
    uint64_t allocations = 0;
    const uint64_t texturesBefore = nextTextureID(bench::device());
    for (auto _ : state) {
        const uint64_t before = velorama::testing::allocationsOnThisThread();
        const auto start = std::chrono::steady_clock::now();
        auto frame = tick.encode();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        state.SetIterationTime(elapsed);
        if (!frame || frame->commandBuffer->passes().size() != 2) state.SkipWithError("the tick lost a pass");
        benchmark::DoNotOptimize(frame);
    }
    const uint64_t texturesMade = nextTextureID(bench::device()) - texturesBefore - 1;
    state.counters["allocationsPerTick"] = double(allocations) / double(state.iterations());
    state.counters["texturesMadePerTick"] = double(texturesMade) / double(state.iterations());
}
BENCHMARK(BM_HybridReactionEncode)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HybridReactionGpu(benchmark::State& state)
{
    ReactionTick tick(int(state.range(0)), VisualQualityTier(state.range(1)));
    // The software rasteriser builds its code for the passes on the first ticks.
    for (int i = 0; i < 2; ++i)
        if (auto frame = tick.encode()) {
            frame->commandBuffer->commit();
            frame->commandBuffer->waitUntilCompleted(60);
        }
    for (auto _ : state) {
        auto frame = tick.encode();
        if (!frame) {
            state.SkipWithError("no reaction frame");
            break;
        }
        frame->commandBuffer->commit();
        if (!frame->commandBuffer->waitUntilCompleted(60)) state.SkipWithError("a tick did not complete");
    }
}
BENCHMARK(BM_HybridReactionGpu)
    ->Args({720, 0})
    ->Args({720, 3})
    ->Args({1080, 0})
    ->Args({1080, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
