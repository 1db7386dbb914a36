// The settings view drawn by ImGui in a real offscreen SDL window at its
// minimum size: tabs found by identifier and clicked, the gain slider dragged
// with the pointer, and the radio output list read from a private PulseAudio
// server while the Audio tab is shown.

#include "SettingsRig.h"

#include "app/settings/DirectSettingsView.h"
#include "audio/AudioSourceManager.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"
#include "support/PulseTestServer.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

namespace velorama::testing {
namespace {

using Tab = DirectWorkspace::SettingsTab;

class SettingsWindow : public ::testing::Test {
protected:
    SettingsWindow()
    {
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
    }

    void click(const char* identifier)
    {
        window.frame(widgets);
        const auto frame = probe.rect(identifier);
        ASSERT_TRUE(frame) << identifier << " was not drawn";
        window.click(frame->center(), widgets);
    }

    ImGuiTestWindow window{int(ui::DirectSettingsView::width), int(ui::DirectSettingsView::height)};
    ui::WidgetProbe probe;
    SettingsRig rig;
    std::unique_ptr<ui::DirectSettingsView> view;
    std::function<void()> widgets = [this] { view->draw(); };
};

TEST_F(SettingsWindow, OpensOnTheWorkspacesTabAndAClickedTabBecomesTheWorkspaces)
{
    rig.workspace->setSettingsTab(Tab::display);
    view = std::make_unique<ui::DirectSettingsView>(*rig.workspace, rig.services());
    window.frame(widgets);
    EXPECT_FALSE(probe.rect("direct.autoplay")) << "General is not shown";
    EXPECT_FALSE(probe.rect("direct.analysisGain")) << "Audio is not shown";

    click("direct.settings.Audio");
    EXPECT_EQ(rig.workspace->settingsTab.get(), Tab::audio);
    window.frame(widgets);
    EXPECT_TRUE(probe.rect("direct.analysisGain"));

    // A change made elsewhere shows on the next frame.
    rig.workspace->setSettingsTab(Tab::general);
    window.frame(widgets);
    EXPECT_TRUE(probe.rect("direct.autoplay"));
}

TEST_F(SettingsWindow, DraggingTheGainSliderWritesEveryStep)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::string previous = uloc_getDefault();
    uloc_setDefault("en_US", &status);
    rig.workspace->setSettingsTab(Tab::audio);
    view = std::make_unique<ui::DirectSettingsView>(*rig.workspace, rig.services());
    auto& tuning = rig.rig.session->audioSourceManager().tuning();
    std::vector<double> written;
    auto subscription = tuning.observeAnalysisGainDecibels([&](const double& gain) { written.push_back(gain); });

    window.frame(widgets);
    const auto slider = probe.rect("direct.analysisGain");
    ASSERT_TRUE(slider);
    ImVec2 pointer{slider->min.x + 2, slider->center().y};
    bool down = false;
    window.beforeNewFrame = [&](ImGuiIO& io) {
        io.MousePos = pointer;
        io.MouseDown[0] = down;
    };
    window.frame(widgets);
    down = true;
    const int steps = 12;
    for (int step = 0; step <= steps; ++step) {
        pointer.x = slider->min.x + 2 + (slider->width() - 4) * float(step) / steps;
        window.frame(widgets);
    }
    down = false;
    window.frame(widgets);
    window.beforeNewFrame = nullptr;

    ASSERT_GE(written.size(), size_t(steps - 1)) << "one write per step";
    EXPECT_DOUBLE_EQ(written.back(), 24.0);
    EXPECT_EQ(rig.rig.audioDefaults.doubleValue("analysisGainDecibels"), 24.0);
    window.frame(widgets);
    EXPECT_EQ(view->model().gainText(), "24");
    uloc_setDefault(previous.c_str(), &status);
}

TEST_F(SettingsWindow, ANullSinkAppearsCanBeChosenAndShowsAsDisconnectedOnceUnloaded)
{
    PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << "no private PulseAudio server: " << server.error();
    rig.workspace->setSettingsTab(Tab::audio);
    auto services = rig.services();
    services.outputReader = ui::RadioOutputRefresh::soundServerReader(server.address());
    view = std::make_unique<ui::DirectSettingsView>(*rig.workspace, services);
    auto& model = view->model();
    // Each period reads the list again; a read the loaded machine let time out
    // (the reader gives the server a second) is followed by the next period's.
    const auto refreshUntil = [&](const auto& done) {
        for (int period = 0; period < 5; ++period) {
            rig.rig.clock.advance(ui::RadioOutputRefresh::period);
            if (rig.pumpUntil(done, 4.0)) return true;
        }
        return false;
    };
    const auto listed = [&] { return !model.outputs().empty(); };
    ASSERT_TRUE(rig.pumpUntil(listed, 4.0) || refreshUntil(listed));

    const auto loaded = server.pactl({"load-module", "module-null-sink", "sink_name=velorama_stage",
                                      "sink_properties=device.description=Stage"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    const auto named = [&](const std::string& name) {
        for (const auto& row : model.outputRows())
            if (row.title == name) return true;
        return false;
    };
    ASSERT_TRUE(refreshUntil([&] { return named("Stage"); }));
    model.chooseOutput("velorama_stage");
    window.frame(widgets);
    EXPECT_EQ(rig.preferences->value().radioOutputUID, "velorama_stage");

    std::string module = loaded.output;
    module.erase(module.find_last_not_of(" \n") + 1);
    const auto unloaded = server.pactl({"unload-module", module});
    ASSERT_EQ(unloaded.exitCode, 0) << unloaded.output;
    ASSERT_TRUE(refreshUntil([&] { return !named("Stage"); }));
    const auto rows = model.outputRows();
    EXPECT_EQ(rows.back().title, ui::DirectSettingsViewModel::disconnectedOutputTitle());
    EXPECT_EQ(rows.back().value, model.selectedOutput());
}

TEST_F(SettingsWindow, EveryTabLaysOutAtTheMinimumSizeWithLongTexts)
{
    rig.reader->set({device(1, std::string(120, 'W'), std::string(120, 'W')), device(2, "b", "Studio Monitors")});
    rig.preferences->setIssue(std::string(300, 'M'));
    rig.workspace->radio().playbackIssue.set("The radio output could not be opened: " + std::string(200, 'x'));
    ASSERT_NE(rig.workspace->performance(), nullptr);
    rig.workspace->performance()->setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    view = std::make_unique<ui::DirectSettingsView>(*rig.workspace, rig.services());
    LayoutAudit audit(window, probe);
    for (const auto tab : ui::DirectSettingsViewModel::tabs) {
        rig.workspace->setSettingsTab(tab);
        if (tab == Tab::audio) { ASSERT_TRUE(rig.pumpUntil([&] { return view->model().outputs().size() == 2; })); }
        const auto problems = audit.run(widgets);
        EXPECT_TRUE(problems.empty()) << ui::DirectSettingsViewModel::title(tab) << ":\n"
                                      << LayoutAudit::describe(problems);
    }
    // The long device name is the selected row's preview.
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.radioOutputUID = std::string(120, 'W'); });
    rig.workspace->setSettingsTab(Tab::audio);
    const auto problems = audit.run(widgets);
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
}

} // namespace
} // namespace velorama::testing
