#include "session/CompositionController.h"

#include "model/catalog/VisualSystemID.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

void fade(CompositionController& c, double opacity)
{
    c.updateLayerAtIndex("Transform Layer", 0, [&](VisualLayer& l) { l.transform.opacity = opacity; });
}

} // namespace

TEST(CompositionControllerSaving, SaveStateFollowsEditsSavesAndOpening)
{
    using Case = CompositionSaveState::Case;
    CompositionController c(VisualDocument::makeGenerated(VisualSystemID::geometry(), "A"));
    std::vector<std::string> told;
    c.onDocumentChange = [&](const VisualDocument& d) { told.push_back(d.name); };
    EXPECT_EQ(c.saveState().kind, Case::clean);

    fade(c, 0.5);
    EXPECT_TRUE(c.hasUnsavedChanges());
    EXPECT_EQ(c.saveState().kind, Case::modified);
    EXPECT_EQ(told.size(), 1u);

    c.markSaving();
    EXPECT_EQ(c.saveState().kind, Case::saving);
    c.markSaveFailed("The disk is full.");
    EXPECT_EQ(c.saveState(), CompositionSaveState::failed("The disk is full."));
    EXPECT_TRUE(c.hasUnsavedChanges()) << "a failed save keeps the edits unsaved";

    c.markSaved();
    EXPECT_EQ(c.saveState().kind, Case::saved);
    EXPECT_FALSE(c.hasUnsavedChanges());
    EXPECT_EQ(c.savedBaseline(), c.document());

    // An edit back to the saved document reads clean, not saved.
    fade(c, 0.25);
    fade(c, 0.5);
    EXPECT_EQ(c.saveState().kind, Case::clean);

    fade(c, 0.75);
    c.openDocument(VisualDocument::makeGenerated(VisualSystemID::geometry(), "B"));
    EXPECT_EQ(c.saveState().kind, Case::clean);
    EXPECT_FALSE(c.hasUnsavedChanges());
    EXPECT_EQ(told.back(), "A") << "opening is not an edit";
}

TEST(CompositionControllerHistory, UndoAndRedoWalkTheChangesAndKeepTheSaveStateTrue)
{
    using Case = CompositionSaveState::Case;
    CompositionController c(VisualDocument::makeGenerated(VisualSystemID::geometry(), "A"));
    const VisualDocument original = c.document();
    c.undo();
    EXPECT_EQ(c.document(), original) << "nothing to undo changes nothing";

    fade(c, 0.5);
    fade(c, 0.25);
    const VisualDocument twice = c.document();
    c.undo();
    c.undo();
    EXPECT_EQ(c.document(), original);
    EXPECT_FALSE(c.canUndo());
    EXPECT_FALSE(c.hasUnsavedChanges()) << "back at the saved baseline";
    EXPECT_EQ(c.saveState().kind, Case::clean);

    c.redo();
    c.redo();
    EXPECT_EQ(c.document(), twice);
    EXPECT_FALSE(c.canRedo());
    EXPECT_EQ(c.saveState().kind, Case::modified);

    c.undo();
    fade(c, 0.75);
    EXPECT_FALSE(c.canRedo()) << "a new change drops what was undone";
    EXPECT_EQ(c.undoNames().size(), 2u);
}
