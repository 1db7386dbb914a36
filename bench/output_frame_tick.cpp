// One tick of the output frame loop at 1280 × 720 with a stage and a preview
// surface, minus the frame itself.
//
// BM_OutputFrameTick: CPU time of renderScheduledFrame (thermal read, trace,
//   cadence, context, size and settings checks, in-flight limit, surface
//   choice, buffers, completion handler and commits) besides renderFrame.
//   The device records commands instead of running them (our GL device
//   executes a buffer's passes when it is committed, the work a GPU queue
//   does on its own). In every iteration the same frame is also rendered and
//   committed directly (renderAndCommitUs) and that time is subtracted.
//   Budget: under 50 µs. Also reports the most samples any timing list of the
//   frame trace held (never above 512).

#include "OutputBenchSupport.h"

#include "output/ProfessionalOutputController.h"
#include "output/VisualBackendFactory.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/ThermalStateReader.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace velorama;

namespace {

using Seconds = std::chrono::duration<double>;

class WindowSurface final : public OutputPresentationSurface {
public:
    explicit WindowSurface(OutputPresentationRole role) : role_(role)
    {
        window_ = SDL_CreateWindow("surface", 0, 0, 64, 36, SDL_WINDOW_SHOWN);
    }
    ~WindowSurface() override { SDL_DestroyWindow(window_); }
    OutputPresentationRole role() const override { return role_; }
    bool isAcceptingFrames() const override { return true; }
    SDL_Window* hostWindow() const override { return window_; }
    bool isHidden() const override { return false; }
    bool present(const std::shared_ptr<gpu::Texture>&, const std::shared_ptr<gpu::Texture>&, gpu::CommandBuffer&) override
    {
        return true;
    }

private:
    OutputPresentationRole role_;
    SDL_Window* window_ = nullptr;
};

void BM_OutputFrameTick(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    gpu::RecordingDevice device;
    gpu::setDefaultDevice(&device);
    const auto folder = std::filesystem::temp_directory_path() / ("velorama-bench-tick-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        const Clock& clock = systemClock();
        MainExecutor executor(clock);
        VisualBackendFactory factory;
        for (size_t k = 0; k < visualBackendKindCount; ++k)
            factory.install(VisualBackendKind(k), [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
                return std::make_unique<bench::ClearWorld>(r);
            });
        MasterOutputRendererServices rendererServices{executor, clock};
        rendererServices.factory = &factory;
        DefaultsStore defaults(folder / "defaults.json");
        bench::StageScreens screens{1280, 720};
        ThermalStateReader thermal(clock);
        ProfessionalOutputControllerServices services{defaults, screens, clock,
                                                      RenderingResolutionProfile::apple7, &thermal, {}, &executor};
        services.renderer.emplace(std::move(rendererServices));
        ProfessionalOutputController output(std::move(services));
        auto session = std::make_shared<bench::StillSession>();
        output.setSession(session);
        auto stage = std::make_shared<WindowSurface>(OutputPresentationRole::stage);
        auto preview = std::make_shared<WindowSurface>(OutputPresentationRole::preview);
        output.registerSurface(stage);
        output.registerSurface(preview);
        MasterOutputRenderer* renderer = output.renderer();
        if (!renderer) {
            state.SkipWithError("no renderer");
            return;
        }
        auto settle = [&] {
            renderer->queue()->waitUntilIdle(60);
            executor.pump();
            device.clear();
        };
        const auto scene = output.effectiveSceneSettings();
        auto renderOnly = [&] {
            auto frame = renderer->renderFrame(session->state, session->document, {}, true,
                                               VisualQualityTier(int(scene.simulation)), output.resolvedInternalHeight(),
                                               false, FluidFieldDetail::detailed,
                                               OutputReconstructionPreference::metalFXSpatial);
            if (frame) frame->commandBuffer->commit();
        };
        for (int warm = 0; warm < 3; ++warm) {
            output.renderScheduledFrame();
            settle();
        }

        double directSeconds = 0;
        size_t mostSamples = 0;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            renderOnly();
            const double direct = Seconds(std::chrono::steady_clock::now() - start).count();
            settle();
            start = std::chrono::steady_clock::now();
            output.renderScheduledFrame();
            const double tick = Seconds(std::chrono::steady_clock::now() - start).count();
            directSeconds += direct;
            state.SetIterationTime(std::max(0.0, tick - direct));
            settle();
            for (size_t s = 0; s < RenderFrameTrace::seriesCount; ++s)
                mostSamples = std::max(mostSamples, output.frameTrace().sampleCount(RenderFrameTrace::Series(s)));
        }
        state.counters["renderAndCommitUs"] = 1e6 * directSeconds / double(state.iterations());
        state.counters["mostTraceSamples"] = double(mostSamples);
        output.stop();
    }
    gpu::setDefaultDevice(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_OutputFrameTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
