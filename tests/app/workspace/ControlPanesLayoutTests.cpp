// The MIDI and OSC panes at their tightest: in the 360-point Perform panel of
// the workspace window at the main window's minimum size, filled with the
// longest content a show brings (many mappings, long device names and
// failure messages, many parameters), read by the layout audit.

#include "ControlPaneRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectMIDIView.h"
#include "app/workspace/DirectOSCView.h"
#include "app/workspace/DirectPerformView.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

// Draws the MIDI and OSC panes with oversized content and fails with the audit's description of
// the problems found. The fixture renders the whole workspace view, so its two tests fill
// preferences and bridge state, pick a tab, and fetch the pane only after a frame has been drawn.
// Flags set on a pane are plain state that the next frame picks up. The last test draws an OSC
// pane by itself in a narrow window.
constexpr int minimumWidth = 960, minimumHeight = 680;

class PanesInTheWorkspace : public ::testing::Test {
protected:
    PanesInTheWorkspace()
    {
        window.wrapsInWindow = false;
        // ImGui::GetIO and GetStyle need a current context, so this runs in the constructor body,
        // after the window member is built.
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        // The view gets the rig's clock, which lets show() step through animations without
        // waiting.
        view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, workspace(),
                                                         ui::DirectWorkspaceViewServices{.clock = &rig.rig.clock});
        workspace().setPanel(DirectWorkspace::Panel::perform);
    }
    DirectWorkspace& workspace() { return rig.coordinator->directWorkspace(); }
    DirectControlBridge& bridge() { return workspace().controls(); }
    void frame() { window.frame(widgets); }
    // Shows the tab and lets the panel's animation finish.
    void show(DirectWorkspace::PerformTab tab)
    {
        // The first frame starts the change of tab, the clock then jumps half a second, and the
        // second frame draws the result. Auditing after one frame would measure a panel still in
        // motion.
        workspace().setPerformTab(tab);
        frame();
        rig.rig.clock.advance(0.5);
        frame();
    }
    std::vector<std::string> audit()
    {
        LayoutAudit audit(window, probe);
        // The panel and the preview lie under the pane by design.
        audit.backgrounds = {"panel.Perform", "direct.preview"};
        // The point is 780, 408: 180 in from the right edge is the middle of a 360-point panel
        // there.
        audit.scrollAt = ImVec2{float(minimumWidth) - 180.0f, float(minimumHeight) * 0.6f};
        return audit.run(widgets);
    }

    // Members are destroyed in reverse, so the view goes before the coordinator it refers to. Keep
    // the view declared after the rig.
    ImGuiTestWindow window{minimumWidth, minimumHeight};
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    std::unique_ptr<ui::DirectWorkspaceView> view;
    // The lambda reads view when called, not here, so no frame may be drawn before the constructor
    // has set it.
    std::function<void()> widgets = [this] { view->draw(); };
};

TEST_F(PanesInTheWorkspace, TheMIDIPaneWithEverythingOpen)
{
    // One hundred letters without a space leave no word boundary to wrap at.
    const std::string device(100, 'D');
    workspace().preferences().updateValue([&](DirectPreferenceDocument& d) {
        d.midiEnabled = true;
        d.midiSourceID = "long";
    });
    bridge().setSources({{"long", device, 1}});
    bridge().setLastInput(device + " \u00b7 CC 1 \u00b7 channel 1 \u00b7 value 10");
    std::vector<MIDIControlMapping> mappings;
    // The rows mix both message kinds and both destinations. Row 4 is control change 4 to the
    // previous visual; row 5 is a pitch bend, which has no number, to a parameter.
    for (int i = 0; i < 50; ++i) {
        MIDIControlMapping m;
        m.id = Uuid::random();
        m.message = {i % 3 == 2 ? MIDIMessageKind::pitchBend : MIDIMessageKind::controlChange, uint8_t(i % 16),
                     i % 3 == 2 ? std::nullopt : std::optional<uint8_t>(uint8_t(i))};
        m.destination = i % 2 ? ControlDestination::visualParameter("aParameterOfAnotherWorldWithALongName")
                              : ControlDestination::performance(PerformanceEvent::previousVisual);
        mappings.push_back(m);
    }
    bridge().mappings().setMappings(mappings);
    // A waiting candidate makes the pane offer the learned control, which the probe looks for
    // below.
    bridge().mappings().setLearnState(
        MIDILearnState::candidate(ControlDestination::intensity(), {MIDIMessageKind::controlChange, 0, 7}));
    show(DirectWorkspace::PerformTab::midi);
    // This pointer is good only while the MIDI tab shows, so the checks after the tab switches ask
    // the view again.
    ui::DirectMIDIView* pane = view->performView()->midiView();
    ASSERT_NE(pane, nullptr);
    pane->advanced = true;
    pane->manual = true;
    frame();
    EXPECT_TRUE(probe.rect("direct.useLearnedControl"));

    const auto problems = audit();
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
    EXPECT_TRUE(probe.rect("direct.addMapping")) << "scrolled to the end, the form and the rows are drawn";

    // Another tab drops the pane; showing MIDI again starts afresh while the candidate waits.
    show(DirectWorkspace::PerformTab::osc);
    EXPECT_EQ(view->performView()->midiView(), nullptr);
    show(DirectWorkspace::PerformTab::midi);
    ASSERT_NE(view->performView()->midiView(), nullptr);
    EXPECT_FALSE(view->performView()->midiView()->advanced);
    // The candidate is held by the bridge's mappings, not the pane, so it outlives the pane that
    // showed it.
    EXPECT_TRUE(std::holds_alternative<MIDILearnState::Candidate>(bridge().mappings().learnState.get().value));
}

TEST_F(PanesInTheWorkspace, TheOSCPaneFailedWithAdvancedOpen)
{
    workspace().preferences().updateValue([](DirectPreferenceDocument& d) { d.oscLAN = true; });
    bridge().setOSCState(OSCListenerState::failed(std::string(
        "The listener could not be created on the stored port because another program holds it; choose another port "
        "under Advanced or close the program that uses this one, then press Retry OSC to start listening again.")));
    show(DirectWorkspace::PerformTab::osc);
    ui::DirectOSCView* pane = view->performView()->oscView();
    ASSERT_NE(pane, nullptr);
    // Advanced section, port message and copied mark are set together so that one frame holds them
    // all.
    pane->advanced = true;
    pane->portIssue = "Use a port from 1 to 65535.";
    pane->copied = true;
    frame();
    EXPECT_TRUE(probe.rect("direct.oscRetry"));
    const auto problems = audit();
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
}

// Forty parameters, more than any world has, in a pane as wide as the panel.
TEST(ControlPanesLayout, TheOSCPaneWithFortyParameters)
{
    ImGuiTestWindow window{360, 600};
    ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    ui::WidgetProbe probe;
    ControlPaneRig rig;
    std::vector<VisualParameterDescriptor> parameters;
    for (int i = 0; i < 40; ++i) {
        VisualParameterDescriptor p;
        p.id = "parameterNumber" + std::to_string(i);
        p.title = "Parameter with a longer title " + std::to_string(i);
        parameters.push_back(p);
    }
    ui::DirectOSCView pane(*rig.bridge, parameters, rig.executor(),
                           {{}, [] { return std::vector<std::string>{"10.0.0.2", "192.168.178.101"}; }});
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.oscLAN = true; });
    // Two hundred letters in one word test a message that cannot break at a space.
    rig.bridge->setOSCState(OSCListenerState::failed(std::string(200, 'm')));
    pane.advanced = true;
    LayoutAudit audit(window, probe);
    // The audit draws the pane through this callback, so no frame is needed first.
    const auto problems = audit.run([&] { pane.draw(); });
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
}

} // namespace
} // namespace velorama::testing
