// The whole workspace window over the real coordinator, session and workspace
// object in a real offscreen SDL window: the Perform panel opens from the
// toolbar and its Freeze switch freezes and resumes the session, with the
// switch and the stage overlay following.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"
#include "app/workspace/DirectPerformView.h"
#include "app/workspace/DirectWorkspaceView.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

// Clicks through the complete workspace window and checks that the session itself changes, not
// just the panel. A click goes from the probe's rectangle to the view and on to the session's
// interface state, which the panel and the stage overlay then reflect in later frames. The shared
// manual clock carries the panel's opening animation, so tests advance it and draw again before
// they use the panel's controls.
class PerformOnWorkspace : public ::testing::Test {
protected:
    PerformOnWorkspace()
    {
        window.wrapsInWindow = false;
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, rig.coordinator->directWorkspace(),
                                                         ui::DirectWorkspaceViewServices{.clock = &rig.rig.clock});
    }

    void frame() { window.frame(widgets); }
    void click(const char* identifier)
    {
        frame();
        const auto rect = probe.rect(identifier);
        ASSERT_TRUE(rect) << identifier << " was not drawn";
        window.click(rect->center(), widgets);
    }
    // Draws a frame before measuring, and gives 0 when the overlay isn't there, so a missing
    // overlay can't pass for a drawn one.
    float overlayHeight()
    {
        frame();
        const auto overlay = probe.rect("direct.overlay");
        return overlay ? overlay->height() : 0.0f;
    }

    ImGuiTestWindow window{1120, 800};
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    std::unique_ptr<ui::DirectWorkspaceView> view;
    std::function<void()> widgets = [this] { view->draw(); };
};

TEST_F(PerformOnWorkspace, FreezeFromThePerformPanelFreezesTheSessionAndBack)
{
    PerformanceInterfaceState& interface = rig.rig.session->interface();
    // The height without flags is the yardstick for both later checks: taller while frozen, equal
    // again after resuming.
    const float plainOverlay = overlayHeight();
    ASSERT_GT(plainOverlay, 0.0f);

    click("direct.perform");
    ASSERT_EQ(rig.coordinator->directWorkspace().panel.get(), DirectWorkspace::Panel::perform);
    rig.rig.clock.advance(0.5);   // the panel's animation
    frame();
    // The pointer is kept for the rest of the test, which relies on the panel staying open
    // throughout.
    ui::DirectPerformView* perform = view->performView();
    ASSERT_NE(perform, nullptr);

    click("direct.freeze");
    EXPECT_TRUE(interface.isFrozen.get());
    EXPECT_EQ(perform->model().freezeSwitch().text, "Resume");
    EXPECT_EQ(perform->model().freezeSwitch().symbol, "play.fill");
    // The overlay grows a flags row holding "Frozen".
    EXPECT_GT(overlayHeight(), plainOverlay);

    click("direct.freeze");
    EXPECT_FALSE(interface.isFrozen.get());
    EXPECT_EQ(perform->model().freezeSwitch().text, "Freeze");
    EXPECT_FLOAT_EQ(overlayHeight(), plainOverlay);
}

TEST_F(PerformOnWorkspace, ASetupNameLoadsItOnTheMainLoopWithoutWaiting)
{
    DirectWorkspace& workspace = rig.coordinator->directWorkspace();
    DirectSetup setup = workspace.captureSetup("Warm-up");
    // Only this value is altered from the captured state, so the load can be recognised by a
    // single number in the session.
    setup.energy = 0.25f;
    workspace.preferences().updateValue([&](DirectPreferenceDocument& d) { d.setups.push_back(setup); });
    workspace.setPanel(DirectWorkspace::Panel::perform);
    rig.rig.clock.advance(0.5);
    frame();
    const float before = rig.rig.session->interface().sceneMotion.get();
    // Without a different starting value, the final comparison would pass even if nothing was
    // loaded.
    ASSERT_NE(before, 0.25f);

    const auto save = probe.rect("direct.saveSetup");
    ASSERT_TRUE(save);
    // The row is found by its offset from the save button: 10 to the right of its left edge and 36
    // below its bottom. A change to the panel's spacing can move the row away from this point.
    window.click({save->min.x + 10.0f, save->max.y + 36.0f}, widgets);   // the first row's name
    // The click only queues the load, so the session is unchanged until settle() runs the main
    // loop.
    EXPECT_EQ(rig.rig.session->interface().sceneMotion.get(), before);
    rig.settle();
    EXPECT_FLOAT_EQ(rig.rig.session->interface().sceneMotion.get(), 0.25f);
}

} // namespace
} // namespace velorama::testing
