// The Perform panel with 100 saved setups, built as one ImGui frame each
// iteration (new frame, the panel with its mode and preparation views, render
// to draw lists): CPU time only, no GPU involved. Budget 1 ms per frame.

#include "preferences/DirectPreferences.h"
#include "output/ProfessionalOutputController.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "session/DirectPerformanceController.h"
#include "session/LiveSetController.h"
#include "support/FakeScreens.h"
#include "app/workspace/DirectPerformView.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

using namespace velorama;

namespace {

// Stands in for the application behind the panel: the state queries return constants and the
// commands do nothing, so drawing the view cannot switch tab, freeze or black out between
// iterations. Only the preferences are real, because they carry the setups to be listed.
class BenchPort final : public ui::DirectPerformPort {
public:
    explicit BenchPort(DirectPreferences& preferences) : preferences_(preferences) {}
    DirectWorkspace::PerformTab performTab() const override { return DirectWorkspace::PerformTab::controls; }
    void setPerformTab(DirectWorkspace::PerformTab) override {}
    bool isFrozen() const override { return false; }
    bool isBlackout() const override { return false; }
    void triggerEvent(PerformanceEvent, PerformanceEventSource) override {}
    DirectPreferences& preferences() override { return preferences_; }
    void loadSetup(DirectSetup) override {}

private:
    // Held by reference and not owned, so the preferences must outlive the port; the benchmark
    // declares them first for that reason.
    DirectPreferences& preferences_;
};

void performPanelWith100Setups(benchmark::State& state)
{
    // mkdtemp replaces the six X characters in place, so the path is a mutable string and holds
    // the real folder name afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "velorama-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        // The stores, controllers and view live in an inner scope, so they are destroyed before
        // the folder holding their files is removed.
        DefaultsStore defaults(std::filesystem::path(folder) / "output.json");
        DefaultsStore liveSetDefaults(std::filesystem::path(folder) / "liveset.json");
        testing::FakeScreens screens;
        screens.list = {testing::fakeScreen("stage", 1920, 1080)};
        ManualClock clock;
        ProfessionalOutputController output(ProfessionalOutputControllerServices{
            defaults, screens, clock, RenderingResolutionProfile::apple9AndAbove, nullptr, {}});
        DirectPreferences preferences(std::filesystem::path(folder) / "preferences");
        // All the setups are added within one update, so the document changes once and not 100
        // times. The names run from "Setup 1" (i = 0) to "Setup 100" (i = 99).
        preferences.updateValue([](DirectPreferenceDocument& d) {
            for (int i = 0; i < 100; ++i) {
                DirectSetup setup;
                setup.id = Uuid::random();
                setup.name = "Setup " + std::to_string(i + 1);
                d.setups.push_back(setup);
            }
        });
        DirectPerformanceController performance(output, preferences);
        LiveSetController liveSet(liveSetDefaults, {VisualSystemID::geometry()});
        BenchPort port(preferences);
        ui::DirectPerformView view(port, &performance, liveSet, [] {});

        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // A null name stops ImGui from reading or writing its settings file, so window state from
        // an earlier run cannot alter the layout.
        io.IniFilename = nullptr;
        io.DisplaySize = {360, 720};
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Requesting the pixels builds the font atlas, which must exist before the first NewFrame
        // as no renderer backend is set up here. The pixels themselves go unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        const auto frame = [&] {
            ImGui::NewFrame();
            // Position and size apply to the next Begin, so they must precede it; the panel then
            // fills the whole 360 by 720 display.
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            view.draw();
            ImGui::End();
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        };
        frame();   // windows and tables are made on the first frame
        for (auto _ : state) frame();
        // The draw data stays valid until the next NewFrame, so this counts the last frame's
        // vertices, and it must be read before the context is destroyed.
        state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
        ImGui::DestroyContext(context);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(performPanelWith100Setups)->Unit(benchmark::kMicrosecond);

} // namespace
