// The setup cards, the music-signal line and the MIDI activity line over the
// real coordinator, workspace, control bridge and session, and the cards
// clicked in the whole workspace window.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectMIDIActivityView.h"
#include "app/workspace/DirectPerformView.h"
#include "app/workspace/DirectSetupView.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "control/DirectControlBridge.h"
#include "output/AudienceDisplay.h"
#include "services/DirectRadioController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama::testing {
namespace {

using ui::DirectMIDIActivityView;
using ui::DirectMusicSignalView;
using ui::DirectSetupView;

MIDISourceDescriptor midiSource(const std::string& id) { return {id, "Controller " + id, 1}; }

// Each member is built from the one before it: the workspace comes from the coordinator, the
// bridge from the workspace, and the view takes the workspace. Changing their order would use
// members before they exist.
struct SetupRig {
    CoordinatorRig rig;
    DirectWorkspace& workspace = rig.coordinator->directWorkspace();
    DirectControlBridge& bridge = workspace.controls();
    DirectSetupView view{workspace};

    // Uses the kind as an index, so the order of cards() must follow the enum. The cards are asked
    // for anew on each call and therefore show the state at that moment.
    DirectSetupView::Card card(DirectSetupView::CardKind kind) const { return view.cards()[size_t(kind)]; }
};

// The card counts as connected only if MIDI is enabled, is not starting, reports no issue and has
// a fitting source. Without a chosen source, one that is present will do; with a chosen one,
// exactly that one must be there, so "b" is not met by "a".
TEST(DirectSetup, TheControllerCardFollowsMIDIAndItsSources)
{
    struct Case {
        const char* name;
        bool enabled;
        std::optional<std::string> chosen;
        std::vector<std::string> present;
        bool starting;
        bool issue;
        bool connected;
    };
    const Case cases[] = {
        {"off", false, std::nullopt, {"a"}, false, false, false},
        {"any source, one present", true, std::nullopt, {"a"}, false, false, true},
        {"any source, none present", true, std::nullopt, {}, false, false, false},
        {"chosen and present", true, "b", {"a", "b"}, false, false, true},
        {"chosen and absent", true, "b", {"a"}, false, false, false},
        {"starting", true, std::nullopt, {"a"}, true, false, false},
        {"failed", true, std::nullopt, {"a"}, false, true, false},
    };
    // One rig serves all cases. This holds because every pass writes all five inputs, including
    // the empty values, so no issue or source is left from the case before.
    SetupRig setup;
    for (const Case& c : cases) {
        setup.workspace.preferences().updateValue([&](DirectPreferenceDocument& d) {
            d.midiEnabled = c.enabled;
            d.midiSourceID = c.chosen;
        });
        DirectControlBridge::SourceList sources;
        for (const auto& id : c.present) sources.push_back(midiSource(id));
        setup.bridge.setSources(sources);
        setup.bridge.setMIDIStarting(c.starting);
        setup.bridge.setMIDIIssue(c.issue ? std::optional<std::string>("MIDI input is unavailable: no sequencer")
                                          : std::nullopt);
        const auto card = setup.card(DirectSetupView::CardKind::controller);
        EXPECT_EQ(card.done, c.connected) << c.name;
        // Off, starting, absent and failed all read "Optional"; the card does not tell a failure
        // from a controller that was never set up.
        EXPECT_EQ(card.status, c.connected ? "Connected" : "Optional") << c.name;
        EXPECT_EQ(card.symbol, nullptr);
    }
}

TEST(DirectSetup, TheMusicAndScreenCards)
{
    SetupRig setup;
    auto& manager = setup.rig.rig.session->audioSourceManager();
    // The source state is set by hand, so the card can be read stopped and running without any
    // audio being played.
    manager.setSourceState(AudioSourceState::stopped());
    EXPECT_EQ(setup.card(DirectSetupView::CardKind::music).status, "Choose music");
    EXPECT_FALSE(setup.card(DirectSetupView::CardKind::music).done);
    manager.setSourceState(AudioSourceState::running({48000, 2, false}));
    EXPECT_EQ(setup.card(DirectSetupView::CardKind::music).status, "Connected");
    EXPECT_TRUE(setup.card(DirectSetupView::CardKind::music).done);

    const auto screen = setup.card(DirectSetupView::CardKind::screen);
    // The screen card is done from the start, unlike the music card, because the computer's own
    // display counts. Presenting to the audience changes only its status text.
    EXPECT_TRUE(screen.done);
    EXPECT_EQ(screen.status, "This computer");
    auto* audience = setup.rig.coordinator->audienceDisplay();
    ASSERT_NE(audience, nullptr);
    // Sets the observed flag directly and opens no audience window; the card reads nothing more
    // than this to say "On screen".
    audience->isAudienceOutputPresented.set(true);
    EXPECT_EQ(setup.card(DirectSetupView::CardKind::screen).status, "On screen");
    EXPECT_TRUE(setup.card(DirectSetupView::CardKind::screen).done);
}

// Each card writes only a value that differs; the controller card turns the
// Perform panel to MIDI and leaves the side panel.
TEST(DirectSetup, CardsWriteOnlyWhatDiffers)
{
    // The observers count writes, not presses, so pressing a card twice shows whether the second
    // press is held back when the value is already there.
    SetupRig setup;
    int panelWrites = 0, tabWrites = 0;
    auto panel = setup.workspace.panel.observe([&](const auto&) { ++panelWrites; });
    auto tab = setup.workspace.performTab.observe([&](const auto&) { ++tabWrites; });
    setup.workspace.setPanel(DirectWorkspace::Panel::perform);
    // Opening the Perform panel may itself count as a write, so the counter starts again from zero
    // before the first press.
    panelWrites = 0;
    setup.view.press(DirectSetupView::CardKind::controller);
    setup.view.press(DirectSetupView::CardKind::controller);
    EXPECT_EQ(setup.workspace.performTab.get(), DirectWorkspace::PerformTab::midi);
    EXPECT_EQ(setup.workspace.panel.get(), DirectWorkspace::Panel::perform);
    EXPECT_EQ(tabWrites, 1);
    // The controller card changes the tab inside the Perform panel; a write here would mean that
    // it also touched the side panel.
    EXPECT_EQ(panelWrites, 0);
    setup.view.press(DirectSetupView::CardKind::music);
    setup.view.press(DirectSetupView::CardKind::music);
    EXPECT_EQ(setup.workspace.panel.get(), DirectWorkspace::Panel::music);
    setup.view.press(DirectSetupView::CardKind::screen);
    EXPECT_EQ(setup.workspace.panel.get(), DirectWorkspace::Panel::screen);
    // One write from the two music presses and one from the screen press.
    EXPECT_EQ(panelWrites, 2);
}

TEST(DirectSetup, TheSignalLine)
{
    struct Case {
        bool running;
        float level;
        bool radioWaiting;
        const char* status;
        const char* value;
        const char* symbol;
        float fraction;
        bool orange;
    };
    // The limit for music is strict: 0.003 still waits and 0.0031 is detected. Between 0.25 and
    // 0.9 the bar turns orange. A level that is not a number reads as silence with an empty bar,
    // so it cannot reach the drawing as a width.
    const Case cases[] = {
        {false, 0.5f, true, "Press play to start", "Disconnected", "waveform", 0.0f, false},
        {false, 0.5f, false, "Choose music to start", "Disconnected", "waveform.slash", 0.0f, false},
        {true, 0.003f, false, "Waiting for music", "Waiting for music", "waveform.slash", std::sqrt(0.003f), false},
        {true, 0.0031f, false, "Music detected", "Music detected", "waveform", std::sqrt(0.0031f), false},
        {true, 0.25f, false, "Music detected", "Music detected", "waveform", 0.5f, false},
        {true, 0.9f, false, "Music detected", "Music detected", "waveform", std::sqrt(0.9f), true},
        {true, 3.0f, false, "Music detected", "Music detected", "waveform", 1.0f, true},
        {true, NAN, false, "Waiting for music", "Waiting for music", "waveform.slash", 0.0f, false},
    };
    for (const Case& c : cases) {
        const auto r = DirectMusicSignalView::reading(c.running, c.level, c.radioWaiting);
        EXPECT_EQ(r.statusText, c.status) << c.level;
        EXPECT_EQ(r.accessibilityValue, c.value) << c.level;
        // For a source that is not running the expected symbol is always waveform.slash, so the
        // symbol column matters only in the running rows.
        EXPECT_EQ(std::string(r.symbol), c.running ? c.symbol : "waveform.slash") << c.level;
        EXPECT_NEAR(r.barFraction, c.fraction, 1e-6) << c.level;
        EXPECT_EQ(r.barOrange, c.orange) << c.level;
    }
    // Checks against a written number as well, since the table computes its expected value with
    // the same square root. The root of 0.9 is about 0.949.
    EXPECT_NEAR(DirectMusicSignalView::reading(true, 0.9f, false).barFraction, 0.95f, 0.005f);

    // Over the workspace: the radio chosen with a station, the source stopped.
    SetupRig setup;
    DirectMusicSignalView view(setup.workspace);
    setup.rig.rig.session->audioSourceManager().setSourceState(AudioSourceState::stopped());
    // The radio has to be the chosen source before its station can count as waiting. With no
    // station the line still asks for music; with one it asks for play.
    setup.workspace.preferences().updateValue([](DirectPreferenceDocument& d) { d.sourceID = "direct-radio"; });
    setup.workspace.radio().station.set(std::nullopt);
    EXPECT_EQ(view.reading().statusText, "Choose music to start");
    setup.workspace.radio().station.set(RadioStation::customStation("https://radio.example/live"));
    EXPECT_EQ(view.reading().statusText, "Press play to start");
    EXPECT_EQ(view.reading().accessibilityValue, "Disconnected");
    // Once the source runs, the level decides the text and the chosen radio station no longer
    // does.
    setup.rig.rig.session->audioSourceManager().setSourceState(AudioSourceState::running({48000, 2, false}));
    setup.rig.rig.session->interface().audioLevel.set(0.25f);
    EXPECT_EQ(view.reading().statusText, "Music detected");
    EXPECT_FLOAT_EQ(view.reading().barFraction, 0.5f);
}

// The activity line looks again every 0.2 s on the executor's clock.
TEST(DirectSetup, MIDIActivityTicks)
{
    SetupRig setup;
    // The time of the last input is compared with this clock, while the ticks run on the
    // executor's. The helper below moves both by the same amount, and settling afterwards lets the
    // ticks that are due run.
    ManualClock dates(1'700'000'000.0);
    auto& executor = setup.rig.rig.executor;
    auto advance = [&](double seconds) {
        dates.advance(seconds);
        setup.rig.rig.clock.advance(seconds);
        setup.rig.settle();
    };
    auto view = std::make_unique<DirectMIDIActivityView>(setup.bridge, executor, &dates);
    EXPECT_EQ(view->current().text, "Move a control to test");
    // Storing the time is followed by a full 0.2 s step before reading, because the view takes up
    // new input on its tick.
    setup.bridge.setLastMIDIInputAt(dates.now());
    advance(0.2);
    EXPECT_EQ(view->current().text, "Receiving controls");
    EXPECT_TRUE(view->current().recent);
    EXPECT_EQ(std::string(view->current().symbol), "circle.fill");
    advance(0.2);   // 0.4 s after
    EXPECT_EQ(view->current().text, "Receiving controls");
    // The input counts as recent at 0.4 s and no longer at 0.6 s, so the limit lies between these
    // two ticks.
    advance(0.2);   // 0.6 s after
    EXPECT_EQ(view->current().text, "Controller received");
    EXPECT_EQ(std::string(view->current().symbol), "circle");
    // Destroying the view must end its ticking. The next second covers five intervals, in which a
    // tick left behind would reach a view that no longer exists.
    view.reset();
    advance(1.0);   // the timeline went with the view
    EXPECT_EQ(DirectMIDIActivityView::reading(std::nullopt, 5).text, "Move a control to test");
}

// Draws the real workspace with the Perform panel open, so that a click passes through the view's
// own layout and input handling instead of calling press directly.
class SetupOnWorkspace : public ::testing::Test {
protected:
    SetupOnWorkspace()
    {
        window.wrapsInWindow = false;
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, workspace(),
                                                         ui::DirectWorkspaceViewServices{.clock = &rig.rig.clock});
        workspace().setPanel(DirectWorkspace::Panel::perform);
        frame();
        // The second frame comes half a second later on the view's clock, and the rectangles that
        // the tests read first are from that frame.
        rig.rig.clock.advance(0.5);
        frame();
    }
    DirectWorkspace& workspace() { return rig.coordinator->directWorkspace(); }
    void frame() { window.frame(widgets); }

    ImGuiTestWindow window{1120, 800};
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    std::unique_ptr<ui::DirectWorkspaceView> view;
    std::function<void()> widgets = [this] { view->draw(); };
};

TEST_F(SetupOnWorkspace, TheControllerCardTurnsThePerformPanelToMIDI)
{
    // No frame is needed before this lookup, as the constructor has just drawn the panel.
    const auto card = probe.rect("direct.setup.controller");
    ASSERT_TRUE(card);
    window.click(card->center(), widgets);
    EXPECT_EQ(workspace().performTab.get(), DirectWorkspace::PerformTab::midi);
    EXPECT_EQ(workspace().panel.get(), DirectWorkspace::Panel::perform);

    // The click above left the panel on the MIDI tab. The cards belong to the Controls tab, so it
    // is chosen again and drawn before the music card is looked up.
    workspace().setPerformTab(DirectWorkspace::PerformTab::controls);
    frame();
    const auto music = probe.rect("direct.setup.music");
    ASSERT_TRUE(music);
    window.click(music->center(), widgets);
    EXPECT_EQ(workspace().panel.get(), DirectWorkspace::Panel::music);
}

// The Controls tab at its narrowest: the cards share 360 points.
TEST(DirectSetup, TheCardsFitTheNarrowestPanel)
{
    ImGuiTestWindow window{360, 700};
    ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    ui::WidgetProbe probe;
    SetupRig setup;
    // MIDI with a source and running audio put both cards in their connected state, so the audit
    // measures the layout with that status shown.
    setup.workspace.preferences().updateValue([](DirectPreferenceDocument& d) { d.midiEnabled = true; });
    setup.bridge.setSources({midiSource("a")});
    setup.rig.rig.session->audioSourceManager().setSourceState(AudioSourceState::running({48000, 2, false}));
    LayoutAudit audit(window, probe);
    // The audit draws the cards itself, which is why the probe can find them below without a
    // separate frame.
    const auto problems = audit.run([&] { setup.view.draw(); });
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
    const auto controller = probe.rect("direct.setup.controller");
    ASSERT_TRUE(controller);
    // Fitting is not enough: a card squeezed to a sliver would also stay inside the window, so a
    // least width is asked for too.
    EXPECT_GT(controller->width(), 80.0f);
    EXPECT_LE(probe.rect("direct.setup.screen")->max.x, 360.0f);
}

} // namespace
} // namespace velorama::testing
