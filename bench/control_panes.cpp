// The main-thread cost of one frame of each control pane in the 360-point
// Perform panel: the MIDI pane with 200 mappings (Advanced and Add manually
// open, a source connected) and the OSC pane with 40 parameters (Advanced
// open, local-network control on). The frame is built, not drawn: no GPU.
// The OSC pane's address lister counts its calls, and a frame that lists the
// interfaces fails the benchmark: they are read when the pane appears only.

#include "ControlBenchSupport.h"
#include "SessionBenchSupport.h"
#include "app/workspace/DirectMIDIView.h"
#include "app/workspace/DirectOSCView.h"
#include "control/DirectControlBridge.h"
#include "model/catalog/WorldCollection.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <unistd.h>

namespace velorama {
namespace {

// A folder of its own, removed after everything in it has been written and closed.
struct Folder {
    explicit Folder(std::filesystem::path where) : path(std::move(where)) { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

struct Stage {
    Stage()
        : folder(std::filesystem::temp_directory_path() / ("velorama-control-panes-" + std::to_string(getpid()))),
          dir(folder.path), defaults(dir / "session.json"),
          standard(dir / "standard.json"), liveSet(defaults, WorldCollection::defaultOrder()),
          session({liveSet, defaults, standard, executor, output, {}, TraceConfiguration{}}), coordinator(session),
          preferences(dir / "preferences"), bridge(coordinator, preferences, MIDIBackend::jack)
    {
    }
    Folder folder;   // first made, last gone
    std::filesystem::path dir;
    DefaultsStore defaults;
    DefaultsStore standard;
    LiveSetController liveSet;
    bench::QuietOutput output;
    MainExecutor executor;
    PerformanceSession session;
    bench::SessionOnlyCoordinator coordinator;
    DirectPreferences preferences;
    DirectControlBridge bridge;
};

std::vector<VisualParameterDescriptor> parameters(int count)
{
    std::vector<VisualParameterDescriptor> list;
    for (int i = 0; i < count; ++i) {
        VisualParameterDescriptor p;
        p.id = "parameter" + std::to_string(i);
        p.title = "Parameter " + std::to_string(i);
        list.push_back(p);
    }
    return list;
}

// One ImGui context with the interface's fonts, the size of the Perform panel.
struct PanelFrame {
    PanelFrame()
    {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {360, 560};
        io.DeltaTime = 1.0f / 60.0f;
        ui::DirectTheme::installFonts(*io.Fonts, 1.0f);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~PanelFrame() { ImGui::DestroyContext(context); }

    template <class Draw> void operator()(Draw&& draw)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
    }

    ImGuiContext* context;
};

void midiPaneFrameWith200Mappings(benchmark::State& state)
{
    Stage stage;
    stage.preferences.updateValue([](DirectPreferenceDocument& d) { d.midiEnabled = true; });
    stage.bridge.setSources({{"pads", "Pads", 1}});
    std::vector<MIDIControlMapping> mappings;
    for (int i = 0; i < 200; ++i) {
        MIDIControlMapping m;
        m.id = Uuid::random();
        m.message = {MIDIMessageKind::controlChange, uint8_t(i % 16), uint8_t(i % 128)};
        m.destination = i % 2 ? ControlDestination::visualParameter("parameter" + std::to_string(i % 12))
                              : ControlDestination::performance(PerformanceEvent::nextVisual);
        mappings.push_back(m);
    }
    stage.bridge.mappings().setMappings(mappings);
    PanelFrame frame;
    ui::DirectMIDIView pane(stage.bridge, parameters(12), stage.executor);
    pane.advanced = true;
    pane.manual = true;
    const auto list = parameters(12);
    const auto draw = [&] {
        pane.setParameters(list);
        pane.draw();
    };
    frame(draw);
    for (auto _ : state) frame(draw);
    state.counters["mappings"] = double(stage.bridge.mappings().mappings.get().size());
}
BENCHMARK(midiPaneFrameWith200Mappings)->Unit(benchmark::kMicrosecond);

void oscPaneFrameWith40Parameters(benchmark::State& state)
{
    Stage stage;
    stage.preferences.updateValue([](DirectPreferenceDocument& d) { d.oscLAN = true; });
    int listings = 0;
    ui::DirectOSCViewServices services;
    services.listAddresses = [&] {
        ++listings;
        return std::vector<std::string>{"192.168.1.20"};
    };
    PanelFrame frame;
    const auto list = parameters(40);
    ui::DirectOSCView pane(stage.bridge, list, stage.executor, services);
    pane.advanced = true;
    const auto draw = [&] {
        pane.setParameters(list);
        pane.draw();
    };
    frame(draw);
    const int afterAppearing = listings;
    for (auto _ : state) frame(draw);
    if (listings != afterAppearing) state.SkipWithError("a frame listed the network interfaces");
    state.counters["listings"] = double(listings);
}
BENCHMARK(oscPaneFrameWith40Parameters)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
