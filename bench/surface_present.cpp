// Presenting one finished 1280 × 720 frame on the audience stage surface.
//
// BM_SurfacePresent: the main-thread CPU cost of MasterOutputMetalView::present
//   (trace, checks, drawable, encoding, handlers); command-buffer creation, the
//   commit and the wait for the GPU are outside the timing. Budget: under 0.1 ms.
// BM_FrameStartToSwap: with the render thread as the default device, the time
//   from the start of a frame on the main thread (just before present) to the
//   swap of that frame's drawable into its window, as read right after the swap
//   on the render thread (counter latency_ms, mean over the iterations).

#include "output/MasterOutputMetalView.h"
#include "output/ProfessionalOutputController.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderThread.h"
#include "platform/gpu/Texture.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/SdlEventPump.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace velorama;

namespace {

class OneScreen final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override
    {
        Screen s;
        s.identity = s.name = "bench";
        s.width = 1280;
        s.height = 720;
        return {s};
    }
};

struct Stage {
    MainExecutor executor;
    OneScreen screens;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velorama-bench-present-" + std::to_string(getpid()));
    std::unique_ptr<DefaultsStore> defaults;
    std::shared_ptr<ProfessionalOutputController> controller;
    HostWindowState host;
    SdlEventPump events;
    SDL_Window* window = nullptr;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> frame;
    std::shared_ptr<MasterOutputMetalView> view;

    explicit Stage(gpu::Device& device)
    {
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<DefaultsStore>(folder / "defaults.json");
        controller = std::make_shared<ProfessionalOutputController>(ProfessionalOutputControllerServices{
            *defaults, screens, systemClock(), RenderingResolutionProfile::apple9AndAbove, nullptr, {}});
        gpu::GlDevice::prepareWindowAttributes();
        window = SDL_CreateWindow("bench stage", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        queue = device.makeCommandQueue("bench present");
        frame = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba8Unorm_srgb, 1280, 720, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget));
        view = MasterOutputMetalView::make(controller, OutputPresentationRole::stage,
                                           {executor, screens, host, &events, &device});
        controller->registerSurface(view);
        view->moveToWindow(window);
    }
    ~Stage()
    {
        view.reset();
        frame.reset();
        queue.reset();
        controller.reset();
        defaults.reset();
        if (window) SDL_DestroyWindow(window);
        std::filesystem::remove_all(folder);
    }
};

void BM_SurfacePresent(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto device = gpu::GlDevice::createHeadless();
    {
        Stage stage(*device);
        for (auto _ : state) {
            state.PauseTiming();
            auto buffer = stage.queue->makeCommandBuffer("present");
            state.ResumeTiming();
            const bool encoded = stage.view->present(stage.frame, stage.frame, *buffer);
            state.PauseTiming();
            if (!encoded) {
                state.SkipWithError("the stage declined the frame");
                break;
            }
            buffer->commit();
            buffer->waitUntilCompleted(5.0);
            stage.executor.pump();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SurfacePresent)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_FrameStartToSwap(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    MainExecutor executor;
    gpu::RenderThread renderThread(executor);
    double total = 0;
    int64_t frames = 0;
    {
        Stage stage(renderThread.device());
        for (auto _ : state) {
            const double frameStart = monotonicNow();
            auto buffer = stage.queue->makeCommandBuffer("present");
            if (!stage.view->present(stage.frame, stage.frame, *buffer)) {
                state.SkipWithError("the stage declined the frame");
                break;
            }
            buffer->commit();
            buffer->waitUntilCompleted(5.0);
            // The presented time and the completion come back to the main thread through the executor.
            const auto before = stage.view->frameTrace().presented();
            for (int spins = 0; spins < 5000 && (stage.view->frameTrace().presented() == before ||
                                                 stage.view->presentationsInFlight() > 0);
                 ++spins) {
                stage.executor.pump();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (auto swapped = stage.view->frameTrace().lastPresentation()) {
                total += *swapped - frameStart;
                ++frames;
            }
        }
        renderThread.stop(2.0);
    }
    state.counters["latency_ms"] = frames > 0 ? total / double(frames) * 1000.0 : 0.0;
}
BENCHMARK(BM_FrameStartToSwap)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

} // namespace
