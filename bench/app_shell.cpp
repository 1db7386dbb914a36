// The application shell: from nothing to the main window's first frame (the
// shader cache warmed by a first start that is not counted), and one frame of
// the main window, menu bar and workspace, on the main thread. Runs headless
// (SDL's offscreen driver, Mesa llvmpipe) in a private XDG folder; the app runs
// as under a test host, so no sound server is needed and the show stays idle.

#include "app/shell/VeloramaApp.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace velorama;

namespace {

// A private home for the benchmark's files, removed at the end.
struct PrivateFolders {
    PrivateFolders()
    {
        char pattern[] = "/tmp/velorama-bench-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            setenv(name, (root / name).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    }
    ~PrivateFolders() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

std::unique_ptr<VeloramaApp> startToFirstFrame()
{
    auto app = std::make_unique<VeloramaApp>(VeloramaAppOptions{.isRunningUnitTests = true, .openURLs = {}});
    app->launch();
    app->drawFrame(VeloramaApp::kMainRole);
    return app;
}

void startToMainWindowFirstFrame(benchmark::State& state)
{
    PrivateFolders folders;
    startToFirstFrame().reset();   // warms the shader cache
    for (auto _ : state) {
        auto app = startToFirstFrame();
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(startToMainWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void mainWindowFrame(benchmark::State& state)
{
    PrivateFolders folders;
    auto app = startToFirstFrame();
    ShellWindow& main = *app->window(VeloramaApp::kMainRole);
    const auto waitForTheLastFrame = [&] {
        while (main.isFrameInFlight()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    for (int i = 0; i < 10; ++i) {
        waitForTheLastFrame();
        app->drawFrame(VeloramaApp::kMainRole);
    }
    // CPU time of this thread building a frame; a window skips building while
    // its last frame is drawn, so each turn waits for that first, untimed.
    const uint64_t before = main.framesShown();
    for (auto _ : state) {
        state.PauseTiming();
        waitForTheLastFrame();
        state.ResumeTiming();
        app->drawFrame(VeloramaApp::kMainRole);
    }
    state.counters["built"] = double(main.framesShown() - before) / double(state.iterations());
}
BENCHMARK(mainWindowFrame)->Unit(benchmark::kMicrosecond);

} // namespace
