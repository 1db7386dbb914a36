// The master output renderer's frame encode at 1920 × 1080 (internal size
// equal to the output) with a world that records one clear per step.
//
// BM_MasterOutputRenderFrame/<path>: CPU time of renderFrame besides the
//   world's own encode (timed inside the world and subtracted; reported as
//   worldEncodeUs). Budget: under 0.25 ms. Also reports heap allocations and
//   textures made per frame in steady state (none of either). Frames run on
//   the GPU outside the timing, so only the recording is measured. Path 0: the
//   ultra tier keeping the extended-range frame; 1: the economy tier with the
//   SDR picture alone, where the output pass finishes the world frame.

#include "OutputBenchSupport.h"
#include "output/MasterOutputRenderer.h"
#include "output/VisualBackendFactory.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace velorama;

namespace {

using Seconds = std::chrono::duration<double>;
double worldEncodeSeconds = 0.0;

std::filesystem::path shaderFolder()
{
    static const bench::StandInShaderFolder folder;
    return folder.path;
}

uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_MasterOutputRenderFrame(benchmark::State& state)
{
    const bool economy = state.range(0) == 1;
    const VisualQualityTier tier = economy ? VisualQualityTier::economy : VisualQualityTier::ultra;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto device = gpu::GlDevice::createHeadless();
    gpu::setDefaultDevice(device.get());
    ManualClock clock(100.0);
    MainExecutor executor(clock);
    VisualBackendFactory factory;
    for (size_t k = 0; k < visualBackendKindCount; ++k)
        factory.install(VisualBackendKind(k), [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
            return std::make_unique<bench::ClearWorld>(r, &worldEncodeSeconds);
        });
    MasterOutputRendererServices services{executor, clock};
    services.factory = &factory;
    services.shaders = shaderFolder();
    {
        MasterOutputRenderer renderer(std::move(services), 1920, 1080, tier, 1080, false,
                                      OutputReconstructionPreference::automatic, RenderSceneSettings{},
                                      FluidFieldDetail::detailed, VisualSystemID::galaxyCore());
        renderer.setKeepsExtendedRangeFrame(!economy);
        PerformanceSessionState session;
        session.activeVisualSystemID = VisualSystemID::galaxyCore();
        session.modulation.visualParameters = {{"glow", 0.6}, {"scale", 1.0}, {"trails", 0.4}};
        VisualDocument document;
        // Made once, as the application holds its media folder: a path built
        // from text allocates, and that is not the frame's cost.
        const std::filesystem::path mediaFolder = "/nonexistent";
        auto render = [&] {
            return renderer.renderFrame(session, document, mediaFolder, true, tier, 1080, false,
                                        FluidFieldDetail::detailed, OutputReconstructionPreference::automatic);
        };
        for (int warm = 0; warm < 3; ++warm) {
            clock.advance(1.0 / 60.0);
            auto frame = render();
            if (!frame) {
                state.SkipWithError("no frame");
                return;
            }
            frame->commandBuffer->commit();
            frame->commandBuffer->waitUntilCompleted(60);
        }

        uint64_t allocations = 0;
        double worldSeconds = 0.0;
        const uint64_t texturesBefore = nextTextureID(*device);
        for (auto _ : state) {
            clock.advance(1.0 / 60.0);
            worldEncodeSeconds = 0.0;
            const uint64_t before = velorama::testing::allocationsOnThisThread();
            const auto start = std::chrono::steady_clock::now();
            auto frame = render();
            const double elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
            allocations += velorama::testing::allocationsOnThisThread() - before;
            worldSeconds += worldEncodeSeconds;
            state.SetIterationTime(elapsed - worldEncodeSeconds);
            if (!frame || frame->commandBuffer->passes().size() < (economy ? 5u : 12u) ||
                renderer.lastFrameFinishedWorldInOutput() != economy) {
                state.SkipWithError("a frame went missing");
                break;
            }
            // Run outside the timing, so the queue hands the same command buffer
            // back next frame, as in the output's frame loop.
            state.PauseTiming();
            frame->commandBuffer->commit();
            frame->commandBuffer->waitUntilCompleted(60);
            frame.reset();
            state.ResumeTiming();
        }
        const uint64_t texturesMade = nextTextureID(*device) - texturesBefore - 1;
        state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
        state.counters["texturesMadePerFrame"] = double(texturesMade) / double(state.iterations());
        state.counters["worldEncodeUs"] = 1e6 * worldSeconds / double(state.iterations());
    }
    gpu::setDefaultDevice(nullptr);
}
BENCHMARK(BM_MasterOutputRenderFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
