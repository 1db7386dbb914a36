// The settings window's own cost: one frame of each tab built by ImGui (new
// frame, the page, render to draw lists), CPU only, over a real session,
// coordinator, workspace and output controller; the Audio tab lists 32
// outputs, the Display tab has both disclosures open. Budget 1 ms per frame.
// Also one step of the radio delay slider on the main thread (store, save
// behind, post the radio's apply): budget 2 ms.

#include "SessionBenchSupport.h"
#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "app/settings/DirectSettingsView.h"
#include "model/catalog/WorldCollection.h"
#include "output/ProfessionalOutputController.h"
#include "platform/Clock.h"
#include "platform/window/ScreenProvider.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace velorama;

namespace {

// No display attached: the output assumes a 1080-line screen.
class NoScreens final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override { return {}; }
};

// Owns the whole object graph a settings page needs, kept in a folder of its own. The folder name
// holds only the process id, so two harnesses alive at once would share it and the first one
// destroyed would remove the other's files.
struct SettingsHarness {
    SettingsHarness()
        : folder(std::filesystem::temp_directory_path() / ("velorama-bench-settings-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        // Set before the objects below are built, so that any of them looking up these variables
        // finds the bench folder and not the user's own. The change holds for the whole process
        // and is not undone.
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        defaults = std::make_unique<DefaultsStore>(folder / "defaults.json");
        outputController = std::make_unique<ProfessionalOutputController>(ProfessionalOutputControllerServices{
            *defaults, screens, systemClock(), RenderingResolutionProfile::apple9AndAbove, nullptr, {}});
        liveSet = std::make_unique<LiveSetController>(*defaults, WorldCollection::defaultOrder());
        session = std::make_unique<PerformanceSession>(
            PerformanceSessionServices{*liveSet, *defaults, *defaults, executor, output, {}, std::nullopt});
        AppCoordinatorServices services;
        services.preferencesFolder = folder / "preferences";
        services.isRunningUnitTests = true;
        services.outputController = outputController.get();
        coordinator = std::make_unique<AppCoordinator>(*session, nullptr, *defaults, std::move(services));
    }
    // Tears down in the reverse of the build order, since the later objects were given the earlier
    // ones. The explicit resets matter: left to the members' own destruction, the objects would
    // outlive this body and still exist when the folder is removed.
    ~SettingsHarness()
    {
        coordinator.reset();
        session.reset();
        liveSet.reset();
        outputController.reset();
        defaults.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    // The executor, output and screens are plain members declared ahead of the pointers, so they
    // exist before the constructor body hands them out and are destroyed last.
    MainExecutor executor;
    bench::QuietOutput output;
    NoScreens screens;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<ProfessionalOutputController> outputController;
    std::unique_ptr<LiveSetController> liveSet;
    std::unique_ptr<PerformanceSession> session;
    std::unique_ptr<AppCoordinator> coordinator;
};

// Everything costly or asynchronous happens before the loop: the object graph, the device list,
// the fonts and one first frame. The loop then times only the building of a frame, and no renderer
// consumes the draw data.
void settingsTabFrame(benchmark::State& state)
{
    const auto tab = DirectWorkspace::SettingsTab(state.range(0));
    SettingsHarness harness;
    DirectWorkspace& workspace = harness.coordinator->directWorkspace();
    workspace.setSettingsTab(tab);
    std::vector<RadioOutputDevice> devices;
    for (uint32_t i = 0; i < 32; ++i)
        devices.push_back({i, "alsa_output.device-" + std::to_string(i), "Output device " + std::to_string(i)});
    ui::DirectSettingsServices services;
    // The reader captures its own copy of the list, so it depends on nothing local to this
    // function, whenever it is called.
    services.outputReader = [devices] { return devices; };
    ui::DirectSettingsView view(workspace, services);
    view.model().advancedDisplay = true;
    view.renderingControls().fineTuneExpanded = true;
    // The list reaches the model through work posted to the main executor, and no event loop runs
    // here, so it is pumped by hand, with a 1 ms pause between tries and a limit of 5 s. Timing an
    // empty list would make the tab look cheaper than it is, so a late list skips the benchmark.
    if (tab == DirectWorkspace::SettingsTab::audio) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (view.model().outputs().size() != 32 && std::chrono::steady_clock::now() < until) {
            harness.executor.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (view.model().outputs().size() != 32) {
            state.SkipWithError("the output list did not arrive");
            return;
        }
    }

    // Created only after the early return above, so that path has no context to destroy.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, which keeps disk access
    // and earlier runs out of the figure.
    io.IniFilename = nullptr;
    io.DisplaySize = {ui::DirectSettingsView::width, ui::DirectSettingsView::height};
    io.DeltaTime = 1.0f / 60.0f;
    ui::DirectTheme::installFonts(*io.Fonts);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels makes ImGui build the font atlas, so the fonts must be installed
    // first. It also keeps the rasterising of glyphs out of the timed frames; the pixels
    // themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
        view.draw();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    };
    // The first frame creates the window's state inside ImGui, so it is drawn once untimed.
    frame();
    for (auto _ : state) frame();
    ImGui::DestroyContext(context);
}
// The tab travels as an integer argument and is cast back to the enum at the top of the function.
BENCHMARK(settingsTabFrame)
    ->ArgName("tab")
    ->Arg(int(DirectWorkspace::SettingsTab::general))
    ->Arg(int(DirectWorkspace::SettingsTab::audio))
    ->Arg(int(DirectWorkspace::SettingsTab::display))
    ->Unit(benchmark::kMicrosecond);

// Times the view model's setter together with the main-thread work it posts, without any ImGui
// drawing. The device reader returns an empty list because no output is needed here.
void radioDelayStep(benchmark::State& state)
{
    SettingsHarness harness;
    DirectWorkspace& workspace = harness.coordinator->directWorkspace();
    ui::DirectSettingsServices services;
    services.outputReader = [] { return std::vector<RadioOutputDevice>{}; };
    ui::DirectSettingsViewModel model(workspace, services);
    double delay = 0;
    for (auto _ : state) {
        // Walks 5, 10, up to 250, then 0 and 5 again, so every step stores a value different from
        // the one before and none can pass as unchanged.
        delay = delay >= 250 ? 0 : delay + 5;
        model.setRadioDelay(delay);
        // The radio's apply runs on the main thread too.
        harness.executor.pump();
    }
    // The flush comes after the loop, so its cost is not part of a step's time.
    workspace.preferences().flush();
    // An exact comparison is fine here: the delays are multiples of 5, which a double holds
    // without rounding.
    if (model.radioDelay() != delay) state.SkipWithError("the delay was not stored");
}
BENCHMARK(radioDelayStep)->Unit(benchmark::kMicrosecond);

} // namespace
