// The inspector pane and its Layer tab over the real composition controller:
// the empty state, the identity header and its lock, the tab kept across
// selections, the sections by layer kind, the placement buttons, transform and
// crop drags, renaming and a locked layer, with the undo names read back.

#include "InspectorPaneRig.h"
#include "composition/editor/CompositionInspectorTab.h"
#include "composition/editor/LayerPlacementPreset.h"
#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using editor::CompositionInspectorTab;
using testing::InspectorPaneRig;

VisualLayer image(const char* name = "photo.png")
{
    return testing::mediaLayer(VisualLayerKind::image, name, 0);
}

TEST(InspectorTab, ReadsExactlyItsTwoRawValues)
{
    EXPECT_EQ(editor::rawValue(CompositionInspectorTab::layer), "Layer");
    EXPECT_EQ(editor::rawValue(CompositionInspectorTab::animate), "Animate");
    // Both directions are checked: each tab's raw value leads back to that tab, while near misses
    // in case or with a trailing space give no tab.
    for (const auto tab : editor::allCompositionInspectorTabs)
        EXPECT_EQ(editor::compositionInspectorTabFromRaw(editor::rawValue(tab)), tab);
    for (const char* other : {"", "layer", "ANIMATE", "Layer ", "Modulation"})
        EXPECT_FALSE(editor::compositionInspectorTabFromRaw(other)) << other;
}

TEST(Inspector, NoSelectionAndAStaleSelectionShowTheEmptyStateOnBothTabs)
{
    InspectorPaneRig rig({image()});
    EXPECT_FALSE(rig.shows("No Layer Selected"));
    // The first selection is none at all, the second an id that belongs to no layer of the
    // document. The pane must treat them alike.
    for (const std::optional<Uuid>& selection : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random())}) {
        rig.controller().setSelectedLayerID(selection);
        // Animate comes first because the pane starts on Layer; in this order both clicks really
        // change the tab.
        for (const char* tab : {"Animate", "Layer"}) {
            rig.window->click(rig.window->centre(tab));
            rig.window->frame();
            EXPECT_TRUE(rig.window->drawn("icon:layers"));
            EXPECT_TRUE(rig.shows("No Layer Selected"));
            EXPECT_TRUE(rig.shows("Choose a layer to edit its content, layout, and musical response."));
            EXPECT_FALSE(rig.window->drawn("Lock Layer"));
            EXPECT_FALSE(rig.shows("GENERAL"));
        }
    }
}

TEST(Inspector, TheHeaderShowsEachKindsIconAndTitle)
{
    const VisualLayer text = testing::textLayer();
    const VisualLayer gif = testing::mediaLayer(VisualLayerKind::animatedImage, "loop.gif", 2);
    const VisualLayer generated = testing::generatedLayer(std::nullopt);
    const VisualLayer video = testing::mediaLayer(VisualLayerKind::video, "clip.mp4", 10);
    InspectorPaneRig rig({text, gif, generated, video, image()});
    // Titles are checked beside the icons because an image and an animated image share one icon.
    // The last layer was built inside the rig's argument list, so its id is read back from the
    // document.
    const struct {
        Uuid id;
        const char* icon;
        const char* title;
    } cases[] = {{text.id, "icon:text", "Text"},
                 {gif.id, "icon:image", "Animated Image"},
                 {generated.id, "icon:create", "Generated Visual"},
                 {video.id, "icon:video", "Video"},
                 {rig.layer(4).id, "icon:image", "Image"}};
    for (const auto& c : cases) {
        rig.select(c.id);
        EXPECT_TRUE(rig.window->drawn(c.icon)) << c.title;
        EXPECT_TRUE(rig.shows(c.title));
        EXPECT_TRUE(rig.window->drawn("icon:unlocked")) << c.title;
    }
}

TEST(Inspector, TheLockButtonOfALockedLayerIsActiveAndOnePressUnlocksIt)
{
    VisualLayer locked = image();
    locked.isLocked = true;
    InspectorPaneRig rig({locked});
    // The look is read from the frame the rig drew while it was being built, before any input.
    const editor::InspectorIdentityLook look = rig.inspector->identity().shown();
    EXPECT_EQ(look.lockSymbol, ui::VIconSymbol::locked);
    EXPECT_EQ(look.lockLabel, "Unlock Layer");
    EXPECT_TRUE(look.lockIsActive);
    EXPECT_TRUE(rig.window->drawn("icon:locked"));
    // The button is found by its label, and the label names the action it would take: "Unlock
    // Layer" while locked, "Lock Layer" once the click has gone through.
    rig.window->click(rig.window->centre("Unlock Layer"));
    rig.window->frame();
    EXPECT_FALSE(rig.layer().isLocked);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Unlock Layer"}));
    EXPECT_TRUE(rig.window->drawn("Lock Layer"));
    EXPECT_FALSE(rig.inspector->identity().shown().lockIsActive);
    EXPECT_EQ(rig.inspector->identity().shown().lockSymbol, ui::VIconSymbol::unlocked);
}

TEST(Inspector, AnimateStaysChosenWhenAnotherLayerIsSelected)
{
    const VisualLayer a = image("a.png");
    const VisualLayer b = image("b.png");
    InspectorPaneRig rig({a, b});
    EXPECT_EQ(rig.inspector->tab(), CompositionInspectorTab::layer);
    EXPECT_TRUE(rig.shows("GENERAL"));
    rig.window->click(rig.window->centre("Animate"));
    rig.window->frame();
    EXPECT_TRUE(rig.shows("MODULATION"));
    // The tab belongs to the pane and not to the layer, so selecting b leaves it alone. The check
    // for "b.png" further down proves that the selection did move.
    rig.select(b.id);
    EXPECT_EQ(rig.inspector->tab(), CompositionInspectorTab::animate);
    EXPECT_TRUE(rig.shows("MODULATION"));
    EXPECT_FALSE(rig.shows("GENERAL"));
    EXPECT_TRUE(rig.shows("b.png"));
}

TEST(LayerInspector, PlacementAndMusicResponseShowOnlyForTheKindsTheyServe)
{
    // Placement is offered for the three media kinds, music response for still and animated images
    // but not for video.
    const struct {
        VisualLayer layer;
        bool placement;
        bool music;
    } cases[] = {{testing::textLayer(), false, false},
                 {testing::generatedLayer(std::nullopt), false, false},
                 {testing::mediaLayer(VisualLayerKind::video, "clip.mp4", 10), true, false},
                 {image(), true, true},
                 {testing::mediaLayer(VisualLayerKind::animatedImage, "loop.gif", 2), true, true}};
    std::vector<VisualLayer> layers;
    // Copies keep their ids, which is why the cases can select their layers by c.layer.id.
    for (const auto& c : cases) layers.push_back(c.layer);
    InspectorPaneRig rig(layers);
    for (const auto& c : cases) {
        rig.select(c.layer.id);
        SCOPED_TRACE(c.layer.name);
        // Comparing with the flag also fails when a control appears for a kind that should not
        // have it.
        EXPECT_EQ(rig.window->drawn("Center"), c.placement);
        EXPECT_EQ(rig.window->drawn("Reset"), c.placement);
        EXPECT_EQ(rig.shows("Drag on the canvas. The corner scales; the top handle rotates."), c.placement);
        EXPECT_EQ(rig.shows("MUSIC RESPONSE"), c.music);
        for (const char* section : {"GENERAL", "TRANSFORM", "COMPOSITING", "CROP"}) EXPECT_TRUE(rig.shows(section));
        EXPECT_TRUE(rig.window->drawn("Opacity"));
        EXPECT_FALSE(rig.window->drawn("Anchor X")) << "the Anchor group starts collapsed";
    }
}

TEST(LayerInspector, FitCentresScalesAndSizesInTwoStepsThatUndoInTurn)
{
    VisualLayer layer = image();
    layer.transform.positionX = 0.2;
    layer.transform.positionY = 0.8;
    layer.transform.scaleX = 1.5;
    layer.transform.scaleY = 1.5;
    layer.transform.rotationDegrees = 30;
    layer.contentMode = VisualContentMode::fill;
    InspectorPaneRig rig({layer});
    // One click makes two edits: first the transform (centre and a scale of 0.72), then the sizing
    // mode. Undo therefore takes back the sizing first and leaves the scale at 0.72 until the
    // second undo.
    rig.window->click(rig.window->centre("Fit"));
    // This reference points into the open document, so it is used just up to the undo; the checks
    // after that fetch the layer again.
    const LayerTransform& t = rig.layer().transform;
    EXPECT_DOUBLE_EQ(t.positionX, 0.5);
    EXPECT_DOUBLE_EQ(t.positionY, 0.5);
    EXPECT_DOUBLE_EQ(t.scaleX, 0.72);
    EXPECT_DOUBLE_EQ(t.scaleY, 0.72);
    EXPECT_DOUBLE_EQ(t.rotationDegrees, 30) << "Fit keeps the rotation";
    EXPECT_EQ(rig.layer().contentMode, VisualContentMode::fit);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Transform Layer", "Fit Layer"}));
    rig.controller().undo();
    EXPECT_EQ(rig.layer().contentMode, VisualContentMode::fill);
    EXPECT_DOUBLE_EQ(rig.layer().transform.scaleX, 0.72);
    rig.controller().undo();
    EXPECT_EQ(rig.layer().transform, layer.transform);
}

TEST(LayerInspector, ResetAndCenterPlaceTheLayer)
{
    VisualLayer layer = image();
    // Every field differs from its default, so a field that Reset forgot would show. The order is
    // position, anchor, scale, rotation, opacity.
    layer.transform = {0.1, 0.9, 0.2, 0.7, 2.5, 0.4, 135, 0.5};
    InspectorPaneRig rig({layer});
    rig.window->click(rig.window->centre("Reset"));
    EXPECT_EQ(rig.layer().transform, LayerTransform{});
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Transform Layer"}));
    // Brings the odd transform back, so that Center starts from the same values as Reset did.
    // Center may then change the two position fields and nothing else.
    rig.controller().undo();
    rig.window->frame();
    rig.window->click(rig.window->centre("Center"));
    LayerTransform centred = layer.transform;
    centred.positionX = centred.positionY = 0.5;
    EXPECT_EQ(rig.layer().transform, centred);
}

TEST(LayerInspector, PlacementKeepsTheTransformWithinItsLimits)
{
    // Values outside the limits go in, and the preset's result must come out clamped: anchors to 0
    // and 1, scales to 100 and 0.001, rotation to 36000, opacity to 1. Fit replaces both scales
    // with 0.72, so 500 leaves no trace there. Both presets set the position to 0.5, so its limits
    // are not exercised here.
    const LayerTransform wild{9, -9, 3, -1, 500, 0.0001, 50000, 2};
    const LayerTransform centred = editor::placedTransform(wild, editor::LayerPlacementPreset::center);
    EXPECT_EQ(centred, (LayerTransform{0.5, 0.5, 1, 0, 100, 0.001, 36000, 1}));
    const LayerTransform fitted = editor::placedTransform(wild, editor::LayerPlacementPreset::fit);
    EXPECT_EQ(fitted, (LayerTransform{0.5, 0.5, 1, 0, 0.72, 0.72, 36000, 1}));
}

TEST(LayerInspector, AnOpacityDragIsOneTransformStepAndAReleaseWithoutChangeNone)
{
    InspectorPaneRig rig({image()});
    EXPECT_EQ(rig.window->probe->rect("Opacity").has_value(), true);
    // The press lands on the slider's right end, where a new layer's opacity of 1 already is, so
    // the drag starts without a jump.
    rig.window->press(rig.window->along("Opacity", 1.0f));
    for (float f = 0.9f; f >= 0.4f; f -= 0.1f) rig.window->moveTo(rig.window->along("Opacity", f));
    // Repeated float subtraction makes it uncertain whether the loop still runs for 0.4, so the
    // end point is visited explicitly.
    const ImVec2 end = rig.window->along("Opacity", 0.4f);
    rig.window->moveTo(end);
    rig.window->release();
    // The value follows from a pointer position on the slider, hence the wide tolerance.
    EXPECT_NEAR(rig.layer().transform.opacity, 0.4, 0.01);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Transform Layer"}));
    EXPECT_FALSE(rig.controller().hasOpenTransformInteraction());
    // Pressing and releasing where the handle already stands changes no value and must add no
    // second undo step.
    rig.window->click(end);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Transform Layer"}));
    // A single undo returns to 1.0, which shows that the values passed on the way were not
    // recorded as steps of their own.
    rig.controller().undo();
    EXPECT_DOUBLE_EQ(rig.layer().transform.opacity, 1.0);
}

TEST(LayerInspector, APositionDragKeepsTheRestOfTheTransform)
{
    VisualLayer layer = image();
    layer.transform.rotationDegrees = 45;
    layer.transform.scaleX = 2;
    InspectorPaneRig rig({layer});
    rig.drag("Position X", 0.5f, 0.9f);
    LayerTransform expected = layer.transform;
    // The new X is taken over from the result, so the comparison below is about the other fields:
    // the rotation of 45 and the X scale of 2 must survive.
    expected.positionX = rig.layer().transform.positionX;
    // Nine tenths along the slider lies above 1.5, so its range reaches past the canvas's own 0 to
    // 1.
    EXPECT_GT(expected.positionX, 1.5);
    EXPECT_EQ(rig.layer().transform, expected);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Transform Layer"}));
}

TEST(LayerInspector, CropEdgesGiveWayOnTheRightAndAtTheBottom)
{
    // Opposite edges may add up to 0.98 at most, and it is the right or bottom one that yields,
    // whichever was typed first. Left 0.6 then Right 0.5 cuts the right to 0.38; Right 0.5 then
    // Left 0.7 pushes the earlier right back to 0.28. Top 0.95 with Bottom 0 stays under the sum
    // and is kept as typed.
    const struct {
        const char* first;
        const char* firstValue;
        const char* second;
        const char* secondValue;
        double left, top, right, bottom;
    } cases[] = {{"Left", "0.6", "Right", "0.5", 0.6, 0, 0.38, 0},
                 {"Right", "0.5", "Left", "0.7", 0.7, 0, 0.28, 0},
                 {"Bottom", "0", "Top", "0.95", 0, 0.95, 0, 0},
                 {"Top", "0.5", "Bottom", "0.9", 0, 0.5, 0, 0.48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        // A fresh rig per case, so no crop carries over from the case before.
        InspectorPaneRig rig({image()});
        rig.window->typeValue(c.first, c.firstValue);
        rig.window->typeValue(c.second, c.secondValue);
        EXPECT_NEAR(rig.layer().cropLeft, c.left, 1e-9);
        EXPECT_NEAR(rig.layer().cropTop, c.top, 1e-9);
        EXPECT_NEAR(rig.layer().cropRight, c.right, 1e-9);
        EXPECT_NEAR(rig.layer().cropBottom, c.bottom, 1e-9);
        // The names are checked but not their number, since a typed value need not change
        // anything: Bottom already is 0 in the third case.
        for (const auto& name : rig.undoNames()) EXPECT_EQ(name, "Crop Layer");
        EXPECT_FALSE(rig.controller().hasOpenEditTransaction());
    }
}

TEST(LayerInspector, ANameKeepsItsFirst256CharactersAnEmojiCountingOne)
{
    InspectorPaneRig rig({image()});
    // A red heart and its emoji presentation selector (the test window types 16-bit characters).
    const std::string heart = "\u2764\uFE0F";
    // 255 letters, one heart and 44 more letters make 300 characters as a reader counts them. The
    // limit of 256 falls right after the heart, which is two code points; counting code points
    // would cut between them and lose the selector.
    std::string name(255, 'a');
    name += heart;
    name += std::string(44, 'b');
    ASSERT_EQ(graphemeCount(name), 300u);
    rig.window->click(rig.window->centre("Name"));
    rig.window->ctrl = true;
    // Selects the old name, so that the typed text replaces it instead of being added to it.
    rig.window->pressKey(ImGuiKey_A);
    rig.window->ctrl = false;
    // EditorWindow::type sends each byte as a character of its own, which would break up the
    // heart; this call decodes UTF-8.
    ImGui::GetIO().AddInputCharactersUTF8(name.c_str());
    rig.window->frame();
    rig.window->pressKey(ImGuiKey_Enter);
    EXPECT_EQ(rig.layer().name, std::string(255, 'a') + heart);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Rename Layer"}));
}

TEST(LayerInspector, VisibleSoloAndThePickersAreOneEditLayerStepEach)
{
    InspectorPaneRig rig({image()});
    rig.window->click(rig.window->centre("Visible"));
    EXPECT_FALSE(rig.layer().isVisible);
    rig.window->click(rig.window->centre("Solo"));
    EXPECT_TRUE(rig.layer().isSolo);
    rig.window->click(rig.window->centre("Blend"));
    // The list's entries can be located just after a frame has drawn them, so one is drawn between
    // opening the picker and choosing.
    rig.window->frame();
    rig.window->click(rig.window->centre("Screen"));
    rig.window->frame();
    EXPECT_EQ(rig.layer().blendMode, VisualBlendMode::screen);
    rig.window->click(rig.window->centre("Sizing"));
    rig.window->frame();
    rig.window->click(rig.window->centre("Stretch"));
    rig.window->frame();
    EXPECT_EQ(rig.layer().contentMode, VisualContentMode::stretch);
    // Two toggles and two choices make four steps; opening a picker records none.
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>(4, "Edit Layer")));
}

TEST(LayerInspector, ALockedLayerRefusesSlidersTogglesAndButtonsAndRecordsNothing)
{
    VisualLayer layer = image();
    layer.isLocked = true;
    layer.transform.positionX = 0.3;
    InspectorPaneRig rig({layer});
    // Taken after the document was opened and compared as a whole below, so a change to any
    // compared field is noticed.
    const VisualLayer before = rig.layer();
    rig.drag("Opacity", 1.0f, 0.3f);
    rig.drag("Position X", 0.3f, 0.8f);
    // Typing into a slider is a separate way in from dragging it, and the lock has to hold for
    // both.
    rig.window->typeValue("Left", "0.5");
    rig.window->click(rig.window->centre("Visible"));
    rig.window->click(rig.window->centre("Reset"));
    rig.window->frame();
    EXPECT_EQ(rig.layer(), before);
    EXPECT_TRUE(rig.undoNames().empty());
    // A refused drag must not leave an interaction or a transaction open either, as later edits
    // could then end up inside it.
    EXPECT_FALSE(rig.controller().hasOpenTransformInteraction());
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());
}

TEST(LayerInspector, TheAnchorGroupOpensToTwoSlidersThatMoveTheAnchor)
{
    InspectorPaneRig rig({image()});
    rig.window->click(rig.window->centre("Anchor"));
    // The click opens the group; its sliders need another frame before the probe can find them.
    rig.window->frame();
    ASSERT_TRUE(rig.window->drawn("Anchor X"));
    rig.window->typeValue("Anchor Y", "0.25");
    // The value is typed rather than dragged, so it can be compared exactly.
    EXPECT_DOUBLE_EQ(rig.layer().transform.anchorY, 0.25);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Transform Layer"}));
}

TEST(LayerInspector, ALayerDeletedWhileShownEmptiesTheTab)
{
    const VisualLayer a = image("a.png");
    InspectorPaneRig rig({a, image("b.png")});
    rig.controller().updateDocument("Delete Layer", [](VisualDocument& d) { d.layers.erase(d.layers.begin()); });
    // Selects the deleted layer's id explicitly, so the result does not depend on where the
    // deletion moved the selection. Layer b still exists, yet the pane must show the empty state
    // and not fall back to it.
    rig.controller().setSelectedLayerID(a.id);
    rig.window->frame();
    EXPECT_TRUE(rig.shows("No Layer Selected"));
    EXPECT_FALSE(rig.shows("GENERAL"));
}

} // namespace
} // namespace velorama
