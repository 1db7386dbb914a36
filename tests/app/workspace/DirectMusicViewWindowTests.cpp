// The music pane in the whole workspace window at the main window's minimum
// size, over the real coordinator and workspace: the choices clicked, and the
// layout holding with a long directory and long outside texts.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectMusicView.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "services/DirectRadioController.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

// Drives the music pane with real clicks and stress data, checking what the window probe reports
// after each frame. The numbered helper supplies directory entries, and the fixture joins an
// offscreen window, a coordinator rig and a workspace view that share one clock the tests move by
// hand. Each test writes preferences and radio or session state first, then opens the panel and
// draws, because the probe knows a control's rectangle only from a drawn frame. The layout tests
// finish by handing the same draw function to an audit that returns a list of problems.
RadioStation numbered(int i, std::string name = {})
{
    RadioStation s = RadioStation::customStation("https://s" + std::to_string(i) + ".example/live");
    s.name = name.empty() ? "Station %s number " + std::to_string(i) : std::move(name);
    s.country = "Germany";
    s.countryCode = "DE";
    s.codec = "MP3";
    s.bitrateKbps = 128;
    return s;
}

class MusicPanel : public ::testing::Test {
protected:
    MusicPanel()
    {
        window.wrapsInWindow = false;
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        // Built in the body because it needs the coordinator, and it takes the rig's clock so that
        // open() can move the panel's time without waiting.
        view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, workspace(),
                                                         ui::DirectWorkspaceViewServices{.clock = &rig.rig.clock});
    }
    DirectWorkspace& workspace() { return rig.coordinator->directWorkspace(); }
    void open()
    {
        workspace().setPanel(DirectWorkspace::Panel::music);
        frame();
        // The first frame sees the panel requested; half a second on the clock then lets the
        // second frame draw it further into its opening.
        rig.rig.clock.advance(0.5);
        frame();
    }
    void frame() { window.frame(widgets); }
    void click(const char* identifier)
    {
        // Draws first so that the rectangle matches the current state and not an earlier layout. A
        // failed assertion here leaves only this helper, so the calling test carries on.
        frame();
        const auto rect = probe.rect(identifier);
        ASSERT_TRUE(rect) << identifier << " was not drawn";
        window.click(rect->center(), widgets);
    }

    ImGuiTestWindow window{960, 680};
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    // Declared after the rig, so it is destroyed before the coordinator it was built on.
    std::unique_ptr<ui::DirectWorkspaceView> view;
    std::function<void()> widgets = [this] { view->draw(); };
};

// A pane is made each time the panel opens, with its view state empty.
TEST_F(MusicPanel, APaneIsMadeEachTimeThePanelOpens)
{
    workspace().preferences().updateValue([](DirectPreferenceDocument& d) { d.sourceID = "system-audio"; });
    open();
    ASSERT_NE(view->musicView(), nullptr);
    EXPECT_TRUE(probe.rect("direct.musicSource"));
    // Typed into the first pane's model as a marker: a pane that outlived closing would still hold
    // it at the end of the test.
    view->musicView()->model().search = "jazz";
    click("direct.music.radio");
    EXPECT_EQ(workspace().preferences().value().sourceID, "direct-radio");
    frame();
    EXPECT_FALSE(probe.rect("direct.musicSource"));
    EXPECT_TRUE(probe.rect("direct.radioPlayback"));

    workspace().setPanel(std::nullopt);
    frame();
    // The pane is gone by the end of the second frame, with the clock left where it was.
    frame();
    EXPECT_EQ(view->musicView(), nullptr);
    open();
    ASSERT_NE(view->musicView(), nullptr);
    EXPECT_EQ(view->musicView()->model().search, "");
}

TEST_F(MusicPanel, TheBrowserHoldsLongDirectoriesAndTexts)
{
    workspace().preferences().updateValue([](DirectPreferenceDocument& d) { d.sourceID = "direct-radio"; });
    std::vector<RadioStation> stations;
    // A hundred wide letters with no space give text wrapping nowhere to break.
    stations.push_back(numbered(0, std::string(100, 'W')));
    stations.push_back(numbered(1, "Long name " + std::string(90, 'x') + " end"));
    // Indices 2 to 299 join the two long names, making 300 rows.
    for (int i = 2; i < 300; ++i) stations.push_back(numbered(i));
    auto& radio = workspace().radio();
    radio.stations.set(stations);
    radio.station.set(stations[0]);
    // The text carries a printf conversion and ImGui's label separator, so it also exercises
    // titles that would be misread as a format or as a label.
    radio.title.set("A %n title ## that runs on " + std::string(170, 'y'));
    radio.playbackIssue.set("The station didn\u2019t provide audio within 12 seconds. " + std::string(80, 'z'));
    // The failed state goes with the retry button expected below; the values are set directly, so
    // no stream has to be played.
    radio.state.set(DirectRadioController::State::failed);
    open();
    const auto list = probe.rect("direct.stations");
    ASSERT_TRUE(list);
    EXPECT_TRUE(probe.rect("direct.retryPlayback"));
    EXPECT_TRUE(probe.rect("direct.radioVolume"));
    LayoutAudit audit(window, probe);
    audit.backgrounds = {"panel.Music", "direct.preview", "direct.stations"};
    audit.scrollAt = list->center();
    const auto problems = audit.run(widgets);
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
    // The list scrolled to its end and the playback area stayed under it.
    EXPECT_LE(probe.rect("direct.stations")->max.y, probe.rect("direct.radioPlayback")->min.y);
}

TEST_F(MusicPanel, TheInputSectionHoldsLongDeviceNames)
{
    rig.rig.inputDevices = {{"pulse-source:long", "A USB interface whose name runs on " + std::string(80, 'n'),
                             AudioSourceKind::coreAudioDevice, 2, std::nullopt, "long"}};
    // The stored source is not among the listed devices, so the pane has to show a missing
    // selection and a long device name together.
    workspace().preferences().updateValue([](DirectPreferenceDocument& d) { d.sourceID = "pulse-source:gone"; });
    rig.rig.session->audioSourceManager().setSourceState(
        AudioSourceState::unavailable("The last audio source is not currently available. " + std::string(60, 'q')));
    open();
    EXPECT_TRUE(probe.rect("direct.refreshInputs"));
    LayoutAudit audit(window, probe);
    audit.backgrounds = {"panel.Music", "direct.preview"};
    const auto problems = audit.run(widgets);
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
}

} // namespace
} // namespace velorama::testing
