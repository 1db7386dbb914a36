// The Custom Visual editor window and its layer list over the real
// composition controller, with injected pointer and keys: the count and the
// header's enabled buttons, the appear action, the Delete key, Done, the
// list's order, subtitles, locked layers, the row menu and solo steps.

#include "LayerEditorRig.h"
#include "composition/editor/CompositionLayerList.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

namespace velorama {
namespace {

using testing::imageLayer;
using testing::LayerEditorRig;

VisualLayer production() { return testing::generatedLayer(VisualSystemID("unknown.world")); }

// The name is shortened to differ from the filename, so a text check can tell the two apart.
VisualLayer video()
{
    VisualLayer layer = testing::mediaLayer(VisualLayerKind::video, "clip.mp4", 4);
    layer.name = "clip";
    return layer;
}

// Creates the content explicitly, because the text layer builder leaves it unset; this allows
// blank but present text.
VisualLayer text(std::string content)
{
    VisualLayer layer = testing::textLayer();
    layer.text = TextLayerContent{};
    layer.text->text = std::move(content);
    return layer;
}

// The limit of five is fixed in the expected wording: 0 gives "Production visual + 0 of 5 media
// layers".
std::string countLine(int n)
{
    return "Production visual + " + std::to_string(n) + " of 5 media layers";
}

// Clicks where the control was drawn, so tests that changed the controller directly run a frame
// first to let the control catch up.
void click(LayerEditorRig& rig, const std::string& control) { rig.window->click(rig.window->centre(control)); }

TEST(LayerEditor, CountsOnlyImagesAndEnablesTheHeaderByItsRules)
{
    {
        LayerEditorRig rig({production()});
        EXPECT_TRUE(rig.shows("Edit Custom Visual"));
        EXPECT_TRUE(rig.shows(countLine(0)));
        EXPECT_TRUE(rig.shows("0/5"));
        // Clicking a disabled button must leave both the port's calls and the undo names empty.
        for (const char* control : {"Undo", "Redo", "Save Custom Visual…"}) click(rig, control);
        EXPECT_TRUE(rig.port.calls.empty()) << "nothing to undo, redo or save yet";
        EXPECT_TRUE(rig.controller().undoNames().empty());
        click(rig, "Add Image or GIF…");
        EXPECT_EQ(rig.port.calls, std::vector<std::string>{"presentAddMediaPanel"});
        // The first change enables saving; a saved look offers its update instead.
        rig.controller().setLayerLocked(rig.layer(0).id, true);
        rig.window->frame();
        click(rig, "Save Custom Visual…");
        EXPECT_EQ(rig.port.calls.back(), "presentSaveCustomVisualDialog");
        click(rig, "Undo");
        EXPECT_FALSE(rig.layer(0).isLocked);
        click(rig, "Redo");
        EXPECT_TRUE(rig.layer(0).isLocked);

        rig.port.calls.clear();
        // Marking the open document's id as a saved look swaps the save button for the update
        // button from the next frame on.
        rig.port.savedLooks.insert(rig.controller().document().id);
        rig.controller().setHasUnsavedChanges(false);
        rig.window->frame();
        EXPECT_FALSE(rig.window->drawn("Save Custom Visual…"));
        click(rig, "Update Custom Visual");
        // Saving is deferred to the executor, so without this pump an empty call list would not
        // show that the button was disabled.
        rig.session.executor.pump();
        EXPECT_TRUE(rig.port.calls.empty()) << "disabled without unsaved changes";
        rig.controller().setHasUnsavedChanges(true);
        rig.window->frame();
        click(rig, "Update Custom Visual");
        EXPECT_TRUE(rig.port.calls.empty()) << "the save runs in a main-loop task";
        // Before the pump the click has only queued the task; running it makes the single call to
        // the port.
        rig.session.executor.pump();
        EXPECT_EQ(rig.port.calls, std::vector<std::string>{"saveVisual"});
    }
    {
        // Five images, a video and a text layer stand beside the production visual, yet the count
        // must read 5, because video and text do not count towards the limit.
        std::vector<VisualLayer> layers{production()};
        for (int i = 0; i < 5; ++i) layers.push_back(imageLayer("image" + std::to_string(i)));
        layers.push_back(video());
        layers.push_back(text("Hello"));
        LayerEditorRig rig(layers);
        EXPECT_TRUE(rig.shows(countLine(5)));
        EXPECT_TRUE(rig.shows("5/5"));
        click(rig, "Add Image or GIF…");
        click(rig, "Add…");
        EXPECT_TRUE(rig.port.calls.empty()) << "no sixth imported layer";
        // Nothing has been edited in this document, so saving is enabled by its imported layers
        // alone.
        click(rig, "Save Custom Visual…");
        EXPECT_EQ(rig.port.calls, std::vector<std::string>{"presentSaveCustomVisualDialog"})
            << "imported layers make a composition worth saving";
        // The footer's Duplicate is off at five.
        click(rig, "layerRow:image0");
        click(rig, "Duplicate Layer");
        EXPECT_EQ(editor::importedLayers(rig.controller().document()).size(), 5u);
    }
}

TEST(LayerEditor, AppearingMovesAGeneratedSelectionToTheFrontMostImage)
{
    // Both numbers are indexes into the case's layers. An empty expectation means that nothing is
    // selected after the editor appears.
    struct Case {
        std::vector<VisualLayer> layers;
        size_t selected;
        std::optional<size_t> expected;
    };
    // Two images share zIndex 5 to test the tie: listed as frontA then frontB, frontA at index 2
    // wins; with frontB listed first, frontB at index 1 wins.
    VisualLayer back = imageLayer("back", 2), frontA = imageLayer("frontA", 5), frontB = imageLayer("frontB", 5);
    const VisualLayer title = text("Title");
    const std::vector<Case> cases{
        {{production(), back, frontA, frontB}, 0, 2},  // ties keep document order
        {{production(), frontB, back, frontA}, 0, 1},
        {{production()}, 0, std::nullopt},
        {{production(), back, title}, 2, 2},           // a text selection stays
        {{production(), back, video()}, 2, 2},
    };
    for (const Case& c : cases) {
        // No input follows, because the rig's own first frames already run the appear action on
        // the given selection.
        LayerEditorRig rig(c.layers, c.selected);
        const auto& selected = rig.controller().selectedLayerID();
        if (c.expected) {
            EXPECT_EQ(selected, rig.layer(*c.expected).id);
        } else {
            EXPECT_FALSE(selected);
        }
    }
}

TEST(LayerEditor, DeleteRemovesOnlyASelectedImageAndNeverWhileTyping)
{
    VisualLayer locked = imageLayer("locked");
    locked.isLocked = true;
    {
        LayerEditorRig rig({production(), video(), text("Words"), locked}, 1);
        // Tries the video, the text and the production visual in turn; the document must keep its
        // four layers each time.
        for (size_t selected : {1u, 2u, 0u}) {
            rig.controller().setSelectedLayerID(rig.layer(selected).id);
            rig.window->click({640, 790});
            rig.window->pressKey(ImGuiKey_Delete);
            EXPECT_EQ(rig.controller().document().layers.size(), 4u) << selected;
        }
        rig.controller().setSelectedLayerID(rig.layer(3).id);
        rig.window->frame();
        rig.window->pressKey(ImGuiKey_Delete);
        EXPECT_EQ(rig.controller().document().layers.size(), 3u) << "a locked image is deleted too";
        // One single name also proves that the three refused deletions recorded no step.
        EXPECT_EQ(rig.controller().undoNames(), std::vector<std::string>{"Delete Layer"});
    }
    {
        LayerEditorRig rig({production(), imageLayer("photo")}, 1);
        ASSERT_TRUE(rig.window->drawn("Name"));
        // Puts the keyboard focus in the name field. Home moves the caret before the first letter,
        // Delete takes the "p" of "photo", and Enter commits "hoto", while the selected image
        // stays.
        rig.window->click(rig.window->centre("Name"));
        rig.window->pressKey(ImGuiKey_Home);
        rig.window->pressKey(ImGuiKey_Delete);
        rig.window->pressKey(ImGuiKey_Enter);
        EXPECT_EQ(rig.controller().document().layers.size(), 2u) << "Delete edits the text being typed";
        EXPECT_EQ(rig.layer(1).name, "hoto");
    }
}

TEST(LayerEditor, DoneClosesWithoutSavingAndKeepsTheEdits)
{
    LayerEditorRig rig({production(), imageLayer("photo")}, 1);
    // Hiding the layer is the unsaved edit that must survive closing.
    rig.controller().setLayerVisible(rig.layer(1).id, false);
    rig.window->frame();
    ASSERT_TRUE(rig.controller().hasUnsavedChanges());
    // A copy and not a reference, so the later comparison covers the whole document as it was
    // before the click.
    const VisualDocument edited = rig.controller().document();
    click(rig, "Done");
    EXPECT_EQ(rig.port.calls, std::vector<std::string>{"closeEditor"});
    EXPECT_EQ(rig.controller().document(), edited);
    EXPECT_TRUE(rig.controller().hasUnsavedChanges());
}

TEST(LayerEditor, AFocusLossEndsTheCanvasDragAsOneStep)
{
    LayerEditorRig rig({production(), imageLayer("photo")}, 1);
    const auto canvas = rig.window->probe->rect("canvas");
    ASSERT_TRUE(canvas);
    rig.window->press(canvas->center());
    rig.window->moveTo({canvas->center().x + 40, canvas->center().y});
    ASSERT_TRUE(rig.controller().hasOpenTransformInteraction());
    // The button is still held here, and the checks run before it is released, so the closed
    // interaction and its one undo step come from the focus loss alone.
    rig.editor->focusLost();
    EXPECT_FALSE(rig.controller().hasOpenTransformInteraction());
    EXPECT_EQ(rig.controller().undoNames(), std::vector<std::string>{"Transform Layer"});
    rig.window->release();
}

TEST(LayerList, ListsImagesFrontToBackWithTheirSubtitles)
{
    // Shares zIndex 5 with fiveB and comes earlier in the document, so it is listed ahead of it:
    // the values 7, 5, 5, 3 give seven, missing, fiveB, three. Without media its subtitle falls
    // back to "Missing media".
    VisualLayer missing = imageLayer("missing", 5);
    missing.media.reset();
    LayerEditorRig rig({production(), imageLayer("three", 3), imageLayer("seven", 7), missing,
                        imageLayer("fiveB", 5), text(" \n\t "), video()});
    // The production visual, the text and the video must not appear as rows.
    EXPECT_EQ(rig.rowsInOrder(), (std::vector<std::string>{"seven", "missing", "fiveB", "three"}));
    EXPECT_TRUE(rig.shows("Missing media"));
    EXPECT_TRUE(rig.shows("seven.png"));
    EXPECT_TRUE(rig.shows("Production visual · locked base"));
    // Text of nothing but white space counts as empty, and other text is trimmed: "  Hello\n"
    // reads "Hello".
    EXPECT_EQ(editor::compositionLayerSubtitle(rig.layer(5)), "Empty text");
    EXPECT_EQ(editor::compositionLayerSubtitle(text("  Hello\n")), "Hello");
    EXPECT_EQ(editor::compositionLayerSubtitle(testing::textLayer()), "Empty text");
    EXPECT_EQ(editor::compositionLayerSubtitle(rig.layer(0)), "Generated visual");
    EXPECT_EQ(editor::compositionLayerSubtitle(testing::generatedLayer(std::nullopt)), "Generated visual");
    // Selecting by a click on the row.
    click(rig, "layerRow:three");
    EXPECT_EQ(rig.controller().selectedLayerID(), rig.layer(1).id);
}

TEST(LayerList, ALockedImageIsDeletedOnlyFromTheFooterAndItsEyeDoesNothing)
{
    VisualLayer locked = imageLayer("locked");
    locked.isLocked = true;
    LayerEditorRig rig({production(), locked, imageLayer("free")}, 1);
    EXPECT_TRUE(rig.window->drawn("lock:locked"));
    EXPECT_FALSE(rig.window->drawn("lock:free"));
    // The second argument is the number of imported layers, which decides whether Duplicate is
    // offered. The entries checked by index are solo at 1, lock at 2, duplicate at 3 and delete at
    // 4.
    const auto menu = editor::compositionLayerMenu(rig.layer(1), 2);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[2].title, "Unlock");
    EXPECT_EQ(menu[4].title, "Delete");
    EXPECT_FALSE(menu[4].enabled);
    EXPECT_FALSE(editor::compositionLayerMenu(rig.layer(0), 2)[3].enabled) << "no duplicate of the production visual";
    EXPECT_FALSE(editor::compositionLayerMenu(rig.layer(2), 5)[3].enabled) << "no duplicate at five";

    // The click on a locked row's eye must neither hide the layer nor record a step, while the
    // same click on the free row does both.
    click(rig, "layerEye:locked");
    EXPECT_TRUE(rig.layer(1).isVisible);
    EXPECT_TRUE(rig.controller().undoNames().empty());
    click(rig, "layerEye:free");
    EXPECT_FALSE(rig.layer(2).isVisible);
    // The rig selected the locked image, whose menu entry for deleting is disabled; the footer
    // button still takes the document from three layers to two.
    click(rig, "Delete Layer");
    EXPECT_EQ(rig.controller().document().layers.size(), 2u);
    EXPECT_EQ(rig.controller().undoNames(), (std::vector<std::string>{"Hide Layer", "Delete Layer"}));
}

TEST(LayerList, TheRowMenuRecordsSoloBothWaysUnderOneName)
{
    LayerEditorRig rig({production(), imageLayer("photo")}, 1);
    // A copy taken before the change, so the action works from a layer value that still has solo
    // off.
    const VisualLayer photo = rig.layer(1);
    editor::performLayerMenuAction(rig.port, photo, editor::LayerMenuAction::solo);
    EXPECT_TRUE(rig.layer(1).isSolo);
    rig.window->frame();
    EXPECT_EQ(editor::compositionLayerMenu(rig.layer(1), 1)[1].title, "Unsolo");
    editor::performLayerMenuAction(rig.port, rig.layer(1), editor::LayerMenuAction::unsolo);
    EXPECT_EQ(rig.controller().undoNames(), (std::vector<std::string>{"Solo Layer", "Solo Layer"}));
    // The action changes the controller at once, but the probe still holds the previous frame, so
    // one row is seen until a new frame draws two.
    editor::performLayerMenuAction(rig.port, rig.layer(1), editor::LayerMenuAction::duplicate);
    EXPECT_EQ(rig.rowsInOrder().size(), 1u) << "drawn next frame";
    rig.window->frame();
    EXPECT_EQ(rig.rowsInOrder().size(), 2u);
    EXPECT_EQ(rig.controller().undoNames().back(), "Duplicate Layer");
}

} // namespace
} // namespace velorama
