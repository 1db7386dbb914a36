// The music pane's main-thread cost with the radio chosen: one whole frame of
// the pane 300 points wide over a directory of 500 stations with a search
// that did not change (the filtered list is kept, so no search runs), one
// filtering of the 500 stations when the search changes, and the main
// thread's part of a 2-second poll whose device list did not change (the
// devices themselves are listed on the pane's worker). No GPU involved: the
// frame is built, not drawn.

#include "app/workspace/DirectMusicView.h"
#include "audio/AudioSourceManager.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "preferences/DirectPreferences.h"
#include "radio/RadioCatalog.h"
#include "services/DirectRadioController.h"
#include "ui/DirectTheme.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace velorama;
using namespace velorama::ui;

namespace {

// Measures the music pane's work on the main thread against a made-up setup: six listed devices,
// 500 generated stations and a radio whose playback factory returns no source. Pane builds the
// services in a temporary folder and each benchmark makes its own. One benchmark draws whole ImGui
// frames with a fixed search, one changes the search on each pass to force filtering, and one
// hands the manager an identical device list and fails if observers are told of a change.
std::vector<AudioSourceDescriptor> devices()
{
    std::vector<AudioSourceDescriptor> list;
    for (int i = 0; i < 6; ++i)
        list.push_back({"pulse-source:device" + std::to_string(i), "Input device " + std::to_string(i),
                        AudioSourceKind::coreAudioDevice, 2, std::nullopt, "device" + std::to_string(i)});
    return list;
}

// The objects are built so that each finds what it refers to: the manager and the preferences
// before the radio, and the radio before the model. The destructor releases them in the opposite
// order and deletes the folder last.
struct Pane {
    Pane()
    {
        std::filesystem::create_directories(folder);
        AudioSourceManager::Environment environment;
        // The list comes from the function above, so the result does not depend on the machine's
        // audio hardware.
        environment.listInputDevices = [] { return devices(); };
        manager = std::make_unique<AudioSourceManager>(defaults, executor, environment);
        manager->refreshSources();
        preferences = std::make_unique<DirectPreferences>(folder / "preferences");
        // The radio is chosen before the controller and the model are built, so both start with
        // that setting in place.
        preferences->updateValue([](DirectPreferenceDocument& d) { d.sourceID = "direct-radio"; });
        radio = std::make_unique<DirectRadioController>(
            *manager, *preferences, catalog, executor,
            [](const RadioStation&, const std::shared_ptr<AudioPCMIngress>&, const RadioPlaybackOptions&,
               DirectRadioController::UpdateReceiver) { return std::shared_ptr<RadioPlaybackSource>(); });
        std::vector<RadioStation> stations;
        const char* words[] = {"Deep", "Jazz", "Caf\u00e9", "Night", "Drive", "House", "Lounge", "Radio"};
        for (int i = 0; i < 500; ++i) {
            RadioStation s = RadioStation::customStation("https://s" + std::to_string(i) + ".example/live");
            // The two words repeat after 64 stations, and the number keeps the names distinct: i =
            // 35 is "Night Drive 35", i = 99 is "Night Drive 99".
            s.name = std::string(words[i % 8]) + " " + words[(i / 8) % 8] + " " + std::to_string(i);
            // Each third station, beginning with 0, is Brazilian: 167 of the 500. The other 333
            // are German.
            s.country = i % 3 ? "Germany" : "Brazil";
            s.countryCode = i % 3 ? "DE" : "BR";
            s.codec = "MP3";
            s.bitrateKbps = 128;
            stations.push_back(std::move(s));
        }
        // The stations are set directly, without asking the catalog for them.
        radio->stations.set(std::move(stations));
        model = std::make_unique<DirectMusicViewModel>(DirectMusicContext{
            *preferences, *radio, *manager, executor, owner, [] {}, [](AudioSourceKind) {}});
    }
    ~Pane()
    {
        model.reset();
        radio.reset();
        preferences.reset();
        manager.reset();
        std::filesystem::remove_all(folder);
    }

    // Members are initialised in the order they are declared, and defaults takes its path from
    // this folder, so the folder has to stay above it.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velorama-music-pane-" + std::to_string(getpid()));
    DefaultsStore defaults{folder / "defaults.json"};
    MainExecutor executor;
    RadioCatalog catalog{*Url::parse("https://127.0.0.1:9/")};
    std::unique_ptr<AudioSourceManager> manager;
    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<DirectRadioController> radio;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::unique_ptr<DirectMusicViewModel> model;
};

void paneFrameWith500Stations(benchmark::State& state)
{
    Pane pane;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so no earlier run can
    // affect the layout.
    io.IniFilename = nullptr;
    io.DisplaySize = {300, 720};
    io.DeltaTime = 1.0f / 60.0f;
    DirectTheme::installFonts(*io.Fonts, 1.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels builds the font atlas, which ImGui needs before the first NewFrame.
    // The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    DirectMusicView view(DirectMusicContext{*pane.preferences, *pane.radio, *pane.manager, pane.executor, pane.owner,
                                            [] {}, [](AudioSourceKind) {}},
                         nullptr);
    // This view has a model of its own, separate from the one in Pane, so the search is set here
    // and the count below is read from the same place.
    view.model().search = "a";
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("music", nullptr, ImGuiWindowFlags_NoDecoration);
        view.draw();
        ImGui::End();
        ImGui::Render();
    };
    // The first frame has to filter the stations for the new search, so it is drawn before timing
    // starts.
    frame();
    for (auto _ : state) frame();
    state.counters["listed"] = double(view.model().filteredStations().size());
    ImGui::DestroyContext(context);
}
BENCHMARK(paneFrameWith500Stations)->Unit(benchmark::kMicrosecond);

void filterOf500Stations(benchmark::State& state)
{
    Pane pane;
    // One word, an accented word with a trailing space, a country and two words together.
    // Neighbouring entries differ, also from the last back to the first, so the search changes on
    // each pass.
    const std::string searches[] = {"jazz", "caf\u00e9 ", "brazil", "night drive"};
    size_t i = 0;
    for (auto _ : state) {
        // The remainder has to equal the number of searches above.
        pane.model->search = searches[i++ % 4];
        benchmark::DoNotOptimize(pane.model->filteredStations().size());
    }
}
BENCHMARK(filterOf500Stations)->Unit(benchmark::kMicrosecond);

void unchangedPollOnTheMainThread(benchmark::State& state)
{
    Pane pane;
    const auto listed = devices();
    // The radio added itself to the list after the first refresh.
    pane.manager->refreshSources(listed);
    int notified = 0;
    // Observing starts after the refresh above, so a change made there is not counted. The
    // subscription is kept in a variable to last through the loop.
    auto subscription = pane.manager->observeSources([&](const auto&) { ++notified; });
    for (auto _ : state) pane.manager->refreshSources(listed);
    // A single notification spoils the run, because the time would then include the work of a
    // changed list.
    if (notified != 0) state.SkipWithError("an unchanged list notified");
}
BENCHMARK(unchangedPollOnTheMainThread)->Unit(benchmark::kMicrosecond);

} // namespace
