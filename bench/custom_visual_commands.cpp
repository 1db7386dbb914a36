// The Custom Visual commands keep the main loop free while they work:
// inspecting and copying a 200 MB video and saving a look run on workers, and
// what runs on the main loop in between is short. The counters give the
// longest single turn of the main loop during the command.

#include "SessionBenchSupport.h"
#include "app/coordinator/AppCoordinator.h"
#include "composition/VisualLibraryRepository.h"
#include "session/CompositionController.h"
#include "ui/ModalAlert.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

// Answers every alert at once with the first button and a fixed name.
class NamingAlerts final : public ui::AlertPresenter {
public:
    void present(ui::AlertRequest, Completion completion) override { completion({0, "Bench look"}); }
};

struct CoordinatorStage {
    bench::SessionStage stage{"custom-visual-commands"};
    NamingAlerts alerts;
    std::unique_ptr<AppCoordinator> coordinator;
    double longestTurn = 0;

    CoordinatorStage()
    {
        AppCoordinatorServices services;
        services.isRunningUnitTests = true;
        services.alerts = &alerts;
        services.preferencesFolder = stage.folder.path / "preferences";
        const fs::path root = stage.folder.path / "Velorama";
        services.openVisualRepository = [this, root](auto done) {
            std::string failure;
            auto repository = VisualLibraryRepository::open(stage.executor, root, failure);
            done(VisualRepositoryOpening{std::move(repository), failure});
        };
        coordinator = std::make_unique<AppCoordinator>(stage.session, nullptr, stage.standard, std::move(services));
        bool loaded = false;
        coordinator->loadLibrary([&] { loaded = true; });
        runUntil([&] { return loaded; });
        coordinator->createCustomVisual();
    }

    // Pumps the main loop until done, keeping the longest turn in milliseconds.
    void runUntil(const std::function<bool()>& done)
    {
        longestTurn = 0;
        const auto deadline = Steady::now() + std::chrono::minutes(5);
        while (!done() && Steady::now() < deadline) {
            const auto start = Steady::now();
            const int ran = stage.executor.pump();
            const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            longestTurn = std::max(longestTurn, ms);
            if (ran == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// About 200 MB of uncompressed 1080p frames in a Matroska file, made once.
fs::path largeVideo(const fs::path& folder)
{
    const fs::path file = folder / "large.mkv";
    if (fs::exists(file)) return file;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 "
                                "-frames:v 68 -c:v rawvideo -pix_fmt yuv420p '" + file.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

void BM_ImportLargeVideo(benchmark::State& state)
{
    CoordinatorStage stage;
    const fs::path source = largeVideo(stage.stage.folder.path);
    if (source.empty()) return state.SkipWithError("no ffmpeg command");
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        // A new name each round, so the library copies the file again.
        const fs::path file = stage.stage.folder.path / ("large-" + std::to_string(++round) + ".mkv");
        fs::create_hard_link(source, file);
        bool done = false;
        stage.coordinator->importMediaLayer({file}, std::nullopt, false, [&] { done = true; });
        stage.runUntil([&] { return done; });
        longest = std::max(longest, stage.longestTurn);
        if (const auto& error = stage.coordinator->libraryError.get()) state.SkipWithError(error->c_str());
    }
    state.counters["bytes"] = double(fs::file_size(source));
    state.counters["longest_main_turn_ms"] = longest;
}
BENCHMARK(BM_ImportLargeVideo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SaveCustomVisual(benchmark::State& state)
{
    CoordinatorStage stage;
    double longest = 0;
    for (auto _ : state) {
        stage.coordinator->transientNotice.set(std::nullopt);
        stage.coordinator->presentSaveCustomVisualDialog();
        stage.runUntil([&] { return stage.coordinator->transientNotice.get().has_value(); });
        longest = std::max(longest, stage.longestTurn);
    }
    state.counters["longest_main_turn_ms"] = longest;
}
BENCHMARK(BM_SaveCustomVisual)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
