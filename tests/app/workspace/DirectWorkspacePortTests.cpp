/*
 * Drives a window model through a DirectWorkspacePort into a working coordinator, workspace and
 * session, then reads the results back from those objects. Changes to the world or the energy come
 * back through the port's change sources to the model, which schedules a checkpoint. The tests
 * advance the rig's time by hand, so a checkpoint can be seen first pending and then done.
 */
#include "app/coordinator/WorkspaceRig.h"
#include "model/catalog/WorldCollection.h"
#include "session/PerformanceSession.h"
#include "app/workspace/DirectWorkspacePort.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::ui;

namespace {

// The window's rules over the real workspace, coordinator and session.
class WorkspacePort : public ::testing::Test {
protected:
    WorkspacePort()
    {
        model.observe(port.changeSources());
        rig.start();
        // Signals sent while starting are dropped, so a test can count its own from zero.
        rig.delivery.signals.clear();
        rig.advance(1.0);
    }

    // Declared in order of need: the port refers to the rig's objects and the model to the port,
    // so each must be built after the one it uses.
    velorama::testing::WorkspaceRig rig;
    DirectWorkspacePort port{*rig.coordinator, *rig.workspace, nullptr, &rig.analytics};
    DirectWorkspaceWindowModel model{port};
};

TEST_F(WorkspacePort, ANewActiveWorldIsAnnouncedOnceLoadedAndCheckpointed)
{
    PerformanceSession& session = *rig.rig.session;
    const VisualSystemID before = session.interface().activeVisualSystemID.get();
    VisualSystemID next;
    for (const auto& world : WorldCollection::defaultOrder())
        if (world != before) {
            next = world;
            break;
        }
    rig.coordinator->selectWorld(next);
    rig.settle();
    ASSERT_EQ(session.interface().activeVisualSystemID.get(), next);
    ASSERT_EQ(rig.delivery.signals.size(), 1u);
    // Searching from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(rig.delivery.signals[0].rfind("VeloramaPro.visualizationSelected ", 0), 0u) << rig.delivery.signals[0];
    EXPECT_EQ(AppCoordinator::primaryVisualSystemID(session.compositionController().document()), next);
    EXPECT_TRUE(rig.workspace->hasPendingCheckpoint());
    rig.advance(0.6);
    EXPECT_FALSE(rig.workspace->hasPendingCheckpoint());
}

TEST_F(WorkspacePort, EnergyFromTheSliderReachesTheSessionAndSchedulesACheckpoint)
{
    model.setEnergy(0.8);
    EXPECT_FLOAT_EQ(rig.rig.session->interface().sceneMotion.get(), 0.8f);
    EXPECT_FLOAT_EQ(port.sceneMotion(), 0.8f);
    EXPECT_TRUE(rig.workspace->hasPendingCheckpoint());
    // A NaN must leave the last good value, 0.8, in place.
    model.setEnergy(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FLOAT_EQ(port.sceneMotion(), 0.8f);
}

TEST_F(WorkspacePort, PanelsAndCleanPreviewLiveInTheWorkspace)
{
    model.togglePanel(DirectPanel::screen);
    EXPECT_EQ(rig.workspace->panel.get(), DirectWorkspace::Panel::screen);
    model.enterCleanPreview();
    EXPECT_TRUE(rig.workspace->isCleanPreview.get());
    // The first exit command ends only the clean preview; the open panel stays.
    model.exitCommand();
    EXPECT_FALSE(rig.workspace->isCleanPreview.get());
    EXPECT_EQ(rig.workspace->panel.get(), DirectWorkspace::Panel::screen);
    EXPECT_EQ(DirectWorkspaceWindowModel::screenSubtitle(port.isAudienceOutputPresented(), port.outputDisplayName()),
              "This computer");
}

} // namespace
