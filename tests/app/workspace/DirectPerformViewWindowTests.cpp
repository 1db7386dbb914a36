// The Perform panel drawn by ImGui in a real offscreen SDL window over a
// recording port, with the real performance controller for its mode and
// preparation views: the controls are found by identifier and clicked.

#include "PerformanceRig.h"
#include "RecordingPerformPort.h"

#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"
#include "app/workspace/DirectPerformView.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using Calls = std::vector<std::string>;

class PerformPanelWindow : public ::testing::Test {
protected:
    void click(const char* identifier)
    {
        window.frame(widgets);
        const auto frame = probe.rect(identifier);
        ASSERT_TRUE(frame) << identifier << " was not drawn";
        window.click(frame->center(), widgets);
    }

    ImGuiTestWindow window{420, 1000};
    ui::WidgetProbe probe;
    PerformanceRig rig;
    RecordingPerformPort port;
    int saveRequests = 0;
    ui::DirectPerformView view{port, rig.performance.get(), rig.liveSet, [this] { ++saveRequests; }};
    std::function<void()> widgets = [this] { view.draw(); };
};

TEST_F(PerformPanelWindow, ControlsSendTheirEventsAndSaveAsksTheWindow)
{
    click("direct.next");
    port.frozen = true;   // the switch reads "Resume" now; a click still sends freeze
    click("direct.freeze");
    click("direct.blackout");
    EXPECT_EQ(port.calls, (Calls{"nextVisual from interface", "freeze from interface", "blackout from interface"}));
    EXPECT_TRUE(port.frozen);   // the view never writes the flag
    click("direct.saveSetup");
    EXPECT_EQ(saveRequests, 1);
    // The compact mode view and the preparation view are hosted.
    EXPECT_TRUE(probe.rect("direct.sharingLaptop"));
    EXPECT_TRUE(probe.rect("direct.prepareSet"));
}

TEST_F(PerformPanelWindow, OtherTabsShowNoControls)
{
    port.tab = DirectWorkspace::PerformTab::osc;
    window.frame(widgets);
    EXPECT_FALSE(probe.rect("direct.next"));
    port.tab = DirectWorkspace::PerformTab::controls;
    window.frame(widgets);
    EXPECT_TRUE(probe.rect("direct.next"));
}

TEST_F(PerformPanelWindow, ClickingASetupNameStartsLoadingIt)
{
    port.addSetup("Warehouse");
    window.frame(widgets);
    const auto save = probe.rect("direct.saveSetup");
    ASSERT_TRUE(save);
    // The first row sits below the button (no hint with a setup saved).
    const ImVec2 row{save->min.x + 10.0f, save->max.y + 8.0f + 16.0f};
    window.click(row, widgets);
    EXPECT_EQ(port.calls, (Calls{"load Warehouse"}));
}

} // namespace
} // namespace velorama::testing
