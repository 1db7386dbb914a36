// The Custom Visual editor in the whole workspace window over the real
// coordinator: opened by the coordinator's command, it takes the window's
// content; its Done clears the coordinator's flag without saving, and a file
// dropped on its canvas goes to the coordinator's import.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "composition/editor/SavedLookLayerEditorView.h"
#include "session/CompositionController.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

TEST(LayerEditorOnWorkspace, OpensInPlaceClosesWithDoneAndTakesDropsOnItsCanvas)
{
    CoordinatorRig rig(CoordinatorRig::Library::present);
    ImGuiTestWindow window(1280, 800);
    window.wrapsInWindow = false;
    ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    ui::WidgetProbe probe;
    ui::DirectWorkspaceViewServices services{.clock = &rig.rig.clock};
    auto view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, rig.coordinator->directWorkspace(),
                                                          services);
    const auto widgets = [&] { view->draw(); };
    window.frame(widgets);
    EXPECT_FALSE(view->layerEditor());
    EXPECT_FALSE(probe.rect("canvas"));

    rig.coordinator->openCustomVisualEditor();
    window.frame(widgets);
    window.frame(widgets);
    ASSERT_TRUE(view->layerEditor());
    ASSERT_TRUE(probe.rect("canvas"));
    const auto canvas = *probe.rect("canvas");

    // A drop beside the canvas is nobody's; one on it starts the import (of a
    // file that is not there: the coordinator reports it).
    rig.coordinator->libraryError.set(std::nullopt);
    EXPECT_FALSE(view->handleFileDrop({"/nowhere/a.png"}, {2, 790}));
    EXPECT_TRUE(view->handleFileDrop({"/nowhere/a.png"}, canvas.center()));
    EXPECT_TRUE(rig.settleUntil([&] { return rig.coordinator->libraryError.get().has_value(); }))
        << "the coordinator tried the file and reported it";
    EXPECT_NE(rig.coordinator->libraryError.get()->find("a.png"), std::string::npos)
        << *rig.coordinator->libraryError.get();

    const VisualDocument before = rig.coordinator->session().compositionController().document();
    const auto done = probe.rect("Done");
    ASSERT_TRUE(done);
    window.click(done->center(), widgets);
    EXPECT_FALSE(rig.coordinator->isSavedLookLayerEditorPresented.get());
    window.frame(widgets);
    EXPECT_FALSE(view->layerEditor());
    EXPECT_EQ(rig.coordinator->session().compositionController().document().layers.size(), before.layers.size());
    view.reset();
}

} // namespace
} // namespace velorama::testing
