// The master output renderer's frame encode at 1920 × 1080 (internal size
// equal to the output) with a world that records one clear per step.
//
// BM_MasterOutputRenderFrame: CPU time of renderFrame besides the world's own
//   encode (timed inside the world and subtracted; reported as worldEncodeUs).
//   Budget: under 0.25 ms. Also reports heap allocations and textures made per
//   frame in steady state (textures: none). Frames are dropped uncommitted,
//   outside the timing, so only the recording is measured.

#include "output/MasterOutputRenderer.h"
#include "output/VisualBackendFactory.h"
#include "platform/MainExecutor.h"
#include "platform/ResourceLocator.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace velorama;

namespace {

using Seconds = std::chrono::duration<double>;
double worldEncodeSeconds = 0.0;

class ClearWorld final : public GeneratedVisualBackend {
public:
    explicit ClearWorld(const VisualBackendRequest& r) : GeneratedVisualBackend(r.device, r.world, r.tier, r.clock) {}
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double, double) override
    {
        const auto start = std::chrono::steady_clock::now();
        if (!input.simulationOnly) {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = target;
            pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
            pass.colorAttachments[0].clearColor = {0.3, 0.1, 0.5, 1.0};
            commandBuffer.makeRenderCommandEncoder(pass, "world").endEncoding();
        }
        worldEncodeSeconds += Seconds(std::chrono::steady_clock::now() - start).count();
    }

protected:
    void resetState(uint64_t) override {}
};

// The shipped shaders completed by the test stand-ins for functions no world
// ships yet, in a temporary folder removed when the program ends.
struct ShaderFolder {
    std::filesystem::path path;
    ShaderFolder()
    {
        namespace fs = std::filesystem;
        const fs::path shipped = resources::shadersDirectory();
        const fs::path standIns = shipped.parent_path() / "tests" / "support" / "shaders" / "standins";
        path = fs::temp_directory_path() / ("velorama-bench-shaders-" + std::to_string(getpid()));
        fs::create_directories(path);
        for (const fs::path& from : {shipped, standIns})
            if (fs::is_directory(from))
                for (const auto& entry : fs::directory_iterator(from))
                    if (!fs::exists(path / entry.path().filename())) fs::copy_file(entry.path(), path / entry.path().filename());
    }
    ~ShaderFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::filesystem::path shaderFolder()
{
    static const ShaderFolder folder;
    return folder.path;
}

uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_MasterOutputRenderFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto device = gpu::GlDevice::createHeadless();
    gpu::setDefaultDevice(device.get());
    ManualClock clock(100.0);
    MainExecutor executor(clock);
    VisualBackendFactory factory;
    for (size_t k = 0; k < visualBackendKindCount; ++k)
        factory.install(VisualBackendKind(k), [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
            return std::make_unique<ClearWorld>(r);
        });
    MasterOutputRendererServices services{executor, clock};
    services.factory = &factory;
    services.shaders = shaderFolder();
    {
        MasterOutputRenderer renderer(std::move(services), 1920, 1080, VisualQualityTier::ultra, 1080, false,
                                      OutputReconstructionPreference::automatic, RenderSceneSettings{},
                                      FluidFieldDetail::detailed, VisualSystemID::galaxyCore());
        PerformanceSessionState session;
        session.activeVisualSystemID = VisualSystemID::galaxyCore();
        session.modulation.visualParameters = {{"glow", 0.6}, {"scale", 1.0}, {"trails", 0.4}};
        VisualDocument document;
        auto render = [&] {
            return renderer.renderFrame(session, document, "/nonexistent", true, VisualQualityTier::ultra, 1080, false,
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
            if (!frame || frame->commandBuffer->passes().size() < 12) state.SkipWithError("a frame went missing");
            benchmark::DoNotOptimize(frame);
        }
        const uint64_t texturesMade = nextTextureID(*device) - texturesBefore - 1;
        state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
        state.counters["texturesMadePerFrame"] = double(texturesMade) / double(state.iterations());
        state.counters["worldEncodeUs"] = 1e6 * worldSeconds / double(state.iterations());
    }
    gpu::setDefaultDevice(nullptr);
}
BENCHMARK(BM_MasterOutputRenderFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
