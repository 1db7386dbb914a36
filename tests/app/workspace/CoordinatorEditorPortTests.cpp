// The editor's port over the real coordinator: the session it hands the views
// is the coordinator's, and its relink asks for a file for the selected layer.

#include "app/coordinator/CoordinatorRig.h"
#include "app/workspace/CoordinatorEditorPort.h"
#include "session/PerformanceSession.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

TEST(CoordinatorEditorPort, HandsOverTheSessionAndAsksForTheSelectedLayersFile)
{
    testing::CoordinatorRig rig;
    ui::CoordinatorEditorPort port(*rig.coordinator);
    EXPECT_EQ(&port.session(), rig.rig.session.get());

    CompositionController& controller = port.session().compositionController();
    VisualLayer image;
    image.id = Uuid::random();
    image.name = "still.png";
    image.kind = VisualLayerKind::image;
    image.media = MediaReference{};
    image.media->originalFilename = "still.png";
    controller.updateDocument("Add Media Layer", [&](VisualDocument& d) { d.layers.push_back(image); });
    controller.setSelectedLayerID(image.id);
    port.relinkMedia();
    ASSERT_EQ(rig.panels.requests.size(), 1u);
    EXPECT_EQ(rig.panels.requests.back().title, "Relink still.png");
}

} // namespace
} // namespace velorama
