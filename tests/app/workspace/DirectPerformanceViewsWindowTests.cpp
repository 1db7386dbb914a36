// The mode, preparation and status views drawn by ImGui in a real offscreen
// SDL window: their controls are found by identifier, clicked with the
// pointer, and reach the real output and performance controller.

#include "PerformanceRig.h"

#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"
#include "app/workspace/DirectPerformanceModeView.h"
#include "app/workspace/DirectPreparationView.h"
#include "app/workspace/DirectRenderingStatusView.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

using namespace velorama::ui;

class PerformanceViewsWindow : public ::testing::Test {
protected:
    // Draws once so the control is laid out, then clicks its centre.
    void click(const char* identifier, const std::function<void()>& widgets)
    {
        window.frame(widgets);
        const auto frame = probe.rect(identifier);
        ASSERT_TRUE(frame) << identifier << " was not drawn";
        window.click(frame->center(), widgets);
    }

    static int litPixels(const std::vector<Rgba>& pixels)
    {
        int lit = 0;
        for (const auto& p : pixels) lit += (p.r + p.g + p.b) > 60;
        return lit;
    }

    ImGuiTestWindow window{480, 360};
    WidgetProbe probe;   // on the window's context
    PerformanceRig rig;
};

TEST_F(PerformanceViewsWindow, SharingSwitchAndMoreHeadroomUpToTheLastLevel)
{
    DirectPerformanceModeView view(*rig.performance, true);
    const auto widgets = [&] { view.draw(); };
    click("direct.sharingLaptop", widgets);
    EXPECT_EQ(rig.output->workloadMode(), RenderingWorkloadMode::sharedLaptop);
    for (int level = 1; level <= 3; ++level) {
        click("direct.moreHeadroom", widgets);
        EXPECT_EQ(rig.output->workloadLevel(), level);
    }
    // Disabled at the last level: a click changes nothing.
    click("direct.moreHeadroom", widgets);
    EXPECT_EQ(rig.output->workloadLevel(), 3);
    click("direct.sharingLaptop", widgets);
    EXPECT_EQ(rig.output->workloadMode(), RenderingWorkloadMode::dedicated);
    window.frame(widgets);
    EXPECT_FALSE(probe.rect("direct.moreHeadroom")) << "compact dedicated shows the switch alone";
}

TEST_F(PerformanceViewsWindow, PrepareSetWithoutAGPUShowsTheIssueInRed)
{
    DirectPreparationView view(*rig.performance, rig.liveSet);
    const auto widgets = [&] { view.draw(); };
    click("direct.prepareSet", widgets);
    ASSERT_TRUE(rig.performance->preparationIssue());
    const auto pixels = window.frame(widgets);
    int red = 0;
    for (const auto& p : pixels) red += p.r > 180 && p.g < 110 && p.b < 110;
    EXPECT_GT(red, 20);
    EXPECT_TRUE(probe.rect("direct.prepareSet"));
}

TEST_F(PerformanceViewsWindow, StatusTableDraws)
{
    DirectRenderingStatusView quiet(*rig.output, rig.output->renderingSettings(), false);
    const int withoutSharing = litPixels(window.frame([&] { quiet.draw(); }));
    DirectRenderingStatusView sharing(*rig.output, rig.output->renderingSettings(), true);
    const int withSharing = litPixels(window.frame([&] { sharing.draw(); }));
    EXPECT_GT(withoutSharing, 200);
    EXPECT_GT(withSharing, withoutSharing);   // the laptop preview block below the grid
}

} // namespace
} // namespace velorama::testing
