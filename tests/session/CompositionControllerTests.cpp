/*
 * Exercises the controller that edits a visual document, covering its undo history, save state,
 * live edit transactions and layer operations. A rig opens a document, counts notifications
 * through three subscriptions and a callback, and supplies predictable dates. A recorded change
 * keeps the document as it was before, stamps the new one and drops whatever could be redone,
 * while undo and redo exchange whole documents. Live edits change the document at once but reach
 * the history as one entry at the commit. The tests find layers by index, which userDocument fixes
 * as the generated layer at 0 and the media layers at 1 to 3.
 */
#include "session/CompositionController.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

using SaveCase = CompositionSaveState::Case;

// Dates come from here: every read moves one second on.
struct TestDates {
    double now = 1'800'000'000;
    CompositionController::DateSource source()
    {
        // Adds before returning, so the first date read is 1'800'000'001 and no two reads are
        // equal. The function holds the address of this object, which therefore must stay in place
        // and outlive its user.
        return [this] { return now += 1; };
    }
};

VisualLayer mediaLayer(const std::string& name, int64_t z, VisualLayerKind kind = VisualLayerKind::image)
{
    VisualLayer layer;
    // A random id for each call, so layers made with the same name and z index still count as
    // different layers.
    layer.id = Uuid::random();
    layer.name = name;
    layer.kind = kind;
    layer.zIndex = z;
    layer.media = MediaReference{.relativePath = name + ".png", .originalFilename = name + ".png", .pixelWidth = 10,
                                 .pixelHeight = 10, .frameCount = 1};
    return layer;
}

// A user document of a generated layer and three media layers.
VisualDocument userDocument()
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::geometry(), "Mine");
    // Marks the document as the user's own. Left as generated, its first edit would turn it into a
    // variation with a new id and name, and the history tests would compare against the wrong
    // document.
    document.origin = VisualDocumentOrigin::user;
    document.layers.push_back(mediaLayer("a", 1));
    document.layers.push_back(mediaLayer("b", 2));
    document.layers.push_back(mediaLayer("c", 3));
    return document;
}

struct Rig {
    // Comes before the controller because the controller's date source points into it: members are
    // built in this order and destroyed in reverse, so the dates are there for the controller's
    // whole life.
    TestDates dates;
    CompositionController controller;
    int documentNotes = 0;
    int unsavedNotes = 0;
    int saveNotes = 0;
    int callbacks = 0;
    // Declared last and so destroyed first, while the controller that issued them still exists.
    // The handlers hold the rig's address, so a rig must not be moved or copied.
    Subscription a, b, c;

    explicit Rig(VisualDocument document) : controller(std::move(document), dates.source())
    {
        a = controller.observeDocument([this](const VisualDocument&) { ++documentNotes; });
        b = controller.observeHasUnsavedChanges([this](const bool&) { ++unsavedNotes; });
        c = controller.observeSaveState([this](const CompositionSaveState&) { ++saveNotes; });
        controller.onDocumentChange = [this](const VisualDocument&) { ++callbacks; };
    }
    const VisualDocument& doc() const { return controller.document(); }
    Uuid layerID(size_t i) const { return doc().layers[i].id; }
};

// Makes one recorded change named "Fade". Index 1 is the first media layer of userDocument, which
// leaves the generated layer untouched by default.
void fade(CompositionController& c, double opacity, size_t index = 1)
{
    c.updateLayerAtIndex("Fade", index, [&](VisualLayer& l) { l.transform.opacity = opacity; });
}

TEST(CompositionControllerHistory, TheHistoryKeepsAHundredSnapshots)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    EXPECT_EQ(c.lastChangeName(), "Open Visual");
    c.undo();
    EXPECT_EQ(c.lastChangeName(), "Open Visual") << "an empty history does nothing";

    fade(c, 0.0);
    const VisualDocument afterFirst = rig.doc();
    // With the fade to 0.0 this makes 101 recorded changes, one more than the history holds. The
    // snapshot of the opened document is pushed out, so a hundred undos end at the document after
    // the first fade, not at the opened one.
    for (int i = 1; i <= 100; ++i) fade(c, i / 100.0);
    EXPECT_EQ(c.undoCount(), 100u);
    for (int i = 0; i < 100; ++i) c.undo();
    EXPECT_EQ(rig.doc(), afterFirst) << "the oldest snapshot fell out of the history";
    EXPECT_EQ(c.lastChangeName(), "Undo");
    EXPECT_EQ(c.redoCount(), 100u);
    const VisualDocument before = rig.doc();
    // A name of its own shows that the extra undo is a complete no-op: had it done anything, the
    // name would read "Undo" again.
    c.setLastChangeName("Marker");
    c.undo();
    EXPECT_EQ(rig.doc(), before);
    EXPECT_EQ(c.lastChangeName(), "Marker");

    // The redo moves one entry back, leaving 1 to undo and 99 to redo. The new fade makes it 2 and
    // empties the redo side.
    c.redo();
    EXPECT_EQ(c.lastChangeName(), "Redo");
    fade(c, 0.5);
    EXPECT_FALSE(c.canRedo()) << "a recorded change after an undo drops what was undone";
    EXPECT_EQ(c.undoCount(), 2u);
}

TEST(CompositionControllerHistory, ARecordedChangeIsRecordedEvenWhenNothingChanges)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    const double stamped = rig.doc().modifiedAt;
    const bool solo = rig.doc().layers[2].isSolo;
    // Writes the value that is already there. The controller does not compare before and after for
    // a recorded change, so the entry, the stamp, the name and the callback come all the same.
    c.updateLayerAtIndex("Solo Layer", 2, [&](VisualLayer& l) { l.isSolo = solo; });
    EXPECT_EQ(c.undoCount(), 1u);
    EXPECT_GT(rig.doc().modifiedAt, stamped);
    EXPECT_EQ(c.lastChangeName(), "Solo Layer");
    EXPECT_EQ(rig.callbacks, 1);
    EXPECT_TRUE(c.hasUnsavedChanges()) << "the stamp alone differs from the saved document";

    // The document has no mapping at index 0, so the call leaves no entry behind.
    c.updateMappingAtIndex("Disable", 0, [](ModulationMapping&) {});
    EXPECT_EQ(c.undoCount(), 1u) << "an index outside the mappings is refused";
}

TEST(CompositionControllerVariation, TheFirstChangeOfABuiltInMakesAVariation)
{
    Rig rig(VisualDocument::makeGenerated(VisualSystemID::geometry(), "Geometry"));
    auto& c = rig.controller;
    const VisualDocument original = rig.doc();
    c.updateLayerAtIndex("Fade", 0, [](VisualLayer& l) { l.transform.opacity = 0.5; });
    EXPECT_NE(rig.doc().id, original.id);
    EXPECT_EQ(rig.doc().origin, VisualDocumentOrigin::user);
    EXPECT_EQ(rig.doc().name, "Geometry Variation");
    // The order of the date reads shows here: the variation takes one date when it is made, and
    // the edit stamps the next one, a second later.
    EXPECT_EQ(rig.doc().createdAt, rig.dates.now - 1);
    EXPECT_EQ(rig.doc().modifiedAt, rig.dates.now);
    ASSERT_EQ(c.undoCount(), 1u);
    // The snapshot is taken after the variation is made and before the opacity changes, so undoing
    // returns to an unedited variation and never to the built-in. The saved baseline is still the
    // built-in, so unsaved changes remain even after the undo.
    EXPECT_EQ(c.undoStack()[0].id, rig.doc().id) << "the snapshot is of the variation";
    EXPECT_EQ(c.undoStack()[0].layers[0].transform.opacity, 1);
    EXPECT_EQ(c.savedBaseline(), original);

    const Uuid variation = rig.doc().id;
    c.undo();
    EXPECT_EQ(rig.doc().id, variation);
    EXPECT_EQ(rig.doc().name, "Geometry Variation");
    EXPECT_TRUE(c.hasUnsavedChanges());

    // A long name keeps its first 256 characters, the suffix cut away.
    VisualDocument longName = VisualDocument::makeGenerated(VisualSystemID::geometry(), std::string(300, 'x'));
    Rig other(longName);
    other.controller.updateDocument("Edit", [](VisualDocument&) {});
    EXPECT_EQ(other.doc().name, std::string(256, 'x'));

    // Names are cut by characters, and never past 512 bytes.
    std::string wide;
    // These two loops build 240 characters in 400 + 120 = 520 bytes. With the suffix that is 250
    // characters, within the limit of 256, but 530 bytes, so only the byte limit can cut this
    // name.
    for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";  // é, two bytes
    for (int i = 0; i < 40; ++i) wide += "\xE2\x82\xAC";  // €, three bytes
    Rig bytes(VisualDocument::makeGenerated(VisualSystemID::geometry(), wide));
    bytes.controller.beginEditTransaction();
    // An upper bound and not an exact size, since a cut between whole characters may stop short of
    // the limit: 400 + 37 × 3 = 511 bytes.
    EXPECT_LE(bytes.doc().name.size(), 512u);
    EXPECT_EQ(bytes.doc().name.substr(0, 400), wide.substr(0, 400));

    // A begin alone makes the variation, even when its commit records nothing.
    Rig begun(VisualDocument::makeGenerated(VisualSystemID::geometry(), "G"));
    begun.controller.beginEditTransaction();
    EXPECT_EQ(begun.doc().origin, VisualDocumentOrigin::user);
    begun.controller.commitEditTransaction("Adjust Visual");
    EXPECT_EQ(begun.controller.undoCount(), 0u);
    EXPECT_EQ(begun.doc().name, "G Variation");
}

TEST(CompositionControllerSaving, SaveStatesFollowTheHistory)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    EXPECT_EQ(c.saveState().kind, SaveCase::clean);
    fade(c, 0.5);
    EXPECT_EQ(c.saveState().kind, SaveCase::modified);
    c.markSaving();
    EXPECT_EQ(c.saveState().kind, SaveCase::saving);
    c.markSaved();
    EXPECT_EQ(c.saveState().kind, SaveCase::saved);
    EXPECT_FALSE(c.hasUnsavedChanges());

    // The undo restores the saved document with its old stamp, so the two compare equal and the
    // flag clears. The redo brings the difference back, and the state with it.
    fade(c, 0.25);
    c.undo();
    EXPECT_FALSE(c.hasUnsavedChanges());
    EXPECT_EQ(c.saveState().kind, SaveCase::clean) << "back at the saved document reads clean, not saved";
    c.redo();
    EXPECT_TRUE(c.hasUnsavedChanges());
    EXPECT_EQ(c.saveState().kind, SaveCase::modified);

    const int before = rig.saveNotes;
    // The second, identical failure leaves the state equal to what it was, so observers hear of it
    // once. A failed save also leaves the changes unsaved.
    c.markSaveFailed("The disk is full.");
    c.markSaveFailed("The disk is full.");
    EXPECT_EQ(rig.saveNotes, before + 1);
    EXPECT_EQ(c.saveState(), CompositionSaveState::failed("The disk is full."));
    EXPECT_TRUE(c.hasUnsavedChanges());
}

TEST(CompositionControllerTransactions, LiveEditsGatherIntoOneEntry)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    const VisualDocument start = rig.doc();
    c.beginEditTransaction();
    c.setLayerValueLive(rig.layerID(1), &VisualLayer::cropLeft, 0.3);
    // A begin inside an open transaction changes nothing: the snapshot of the first one stays.
    // Replacing it would lose the crop from the undo entry and leave only the playback rate to
    // undo.
    c.beginEditTransaction();
    c.setLayerPlaybackRate(rig.layerID(2), -7);
    EXPECT_EQ(rig.doc().layers[2].playbackRate, -7) << "stored as given";
    EXPECT_GE(rig.documentNotes, 2);
    EXPECT_EQ(rig.callbacks, 2);
    EXPECT_EQ(rig.unsavedNotes, 0) << "the unsaved flag waits for the commit";
    EXPECT_EQ(c.undoCount(), 0u);
    EXPECT_EQ(c.lastChangeName(), "Open Visual");
    c.commitEditTransaction("Crop Layer");
    ASSERT_EQ(c.undoCount(), 1u);
    EXPECT_EQ(c.undoStack()[0], start) << "the snapshot is the first begin's document";
    EXPECT_EQ(c.lastChangeName(), "Crop Layer");
    EXPECT_TRUE(c.hasUnsavedChanges());

    // With no edit in between, the commit finds the document unchanged and adds neither an entry
    // nor a name.
    c.beginEditTransaction();
    c.commitEditTransaction("Nothing");
    EXPECT_EQ(c.undoCount(), 1u);
    EXPECT_EQ(c.lastChangeName(), "Crop Layer");

    // A locked layer's live edit opens nothing.
    c.setLayerLocked(rig.layerID(3), true);
    // Taken after the lock, which is itself a recorded change, so that the comparison below covers
    // only the refused live edit.
    const size_t entries = c.undoCount();
    c.setLayerValueLive(rig.layerID(3), &VisualLayer::cropTop, 0.4);
    EXPECT_FALSE(c.hasOpenEditTransaction());
    c.commitEditTransaction("Crop Layer");
    EXPECT_EQ(c.undoCount(), entries);
    EXPECT_EQ(rig.doc().layers[3].cropTop, 0);
    // An id that no layer has is refused before a transaction is opened, just as a locked layer
    // is.
    c.setTextValueLive(Uuid::random(), &TextLayerContent::fontSize, 12);
    EXPECT_FALSE(c.hasOpenEditTransaction());
}

TEST(CompositionControllerTransactions, LiveValueRules)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    const Uuid id = rig.layerID(1);
    c.setLayerValueLive(id, &VisualLayer::cropLeft, 0.6);
    // Opposite crops may add up to at most 0.98, and the side set last gives way: with 0.6 on the
    // left, the right gets 0.98 − 0.6 = 0.38 instead of 0.5. Top alone is held to 0.98, which
    // leaves nothing for the bottom.
    c.setLayerValueLive(id, &VisualLayer::cropRight, 0.5);
    EXPECT_DOUBLE_EQ(rig.doc().layers[1].cropRight, 0.38);
    c.setLayerValueLive(id, &VisualLayer::cropTop, 1.5);
    EXPECT_DOUBLE_EQ(rig.doc().layers[1].cropTop, 0.98) << "a crop stays within what the library accepts";
    c.setLayerValueLive(id, &VisualLayer::cropBottom, 0.2);
    EXPECT_DOUBLE_EQ(rig.doc().layers[1].cropBottom, 0.0);
    // The layer is an image without text. Setting a text value first gives it the default content
    // and then changes the one field, so the rest must equal the defaults.
    c.setTextValueLive(id, &TextLayerContent::fontSize, 40);
    ASSERT_TRUE(rig.doc().layers[1].text);
    TextLayerContent expected = TextLayerContent::defaultContent();
    expected.fontSize = 40;
    EXPECT_EQ(*rig.doc().layers[1].text, expected);
}

TEST(CompositionControllerTransactions, CanvasDrags)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    const Uuid id = rig.layerID(1);
    const LayerTransform original = rig.doc().layers[1].transform;
    c.beginTransformInteraction();
    c.endTransformInteraction();
    EXPECT_EQ(c.undoCount(), 0u) << "a drag without updates records nothing";

    c.beginTransformInteraction();
    // Even an update with the same transform stamps the document, so it differs from the snapshot
    // and the drag is recorded. Only a drag without updates leaves no entry.
    c.updateInteractiveTransform(id, original);
    c.endTransformInteraction();
    ASSERT_EQ(c.undoCount(), 1u) << "the stamp moved even though the layer did not";
    EXPECT_EQ(c.lastChangeName(), "Transform Layer");

    c.beginTransformInteraction();
    LayerTransform big = original;
    // The interactive path limits what it stores: a scale of 500 becomes 100 and an opacity of 2
    // becomes 1.
    big.scaleX = 500;
    big.opacity = 2;
    c.updateInteractiveTransform(id, big);
    EXPECT_EQ(rig.doc().layers[1].transform.scaleX, 100);
    EXPECT_EQ(rig.doc().layers[1].transform.opacity, 1);
    c.endTransformInteraction();
    EXPECT_EQ(c.undoCount(), 2u);
}

TEST(CompositionControllerTransactions, OpeningAndUndoDropAnOpenTransaction)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    c.setLayerValueLive(rig.layerID(1), &VisualLayer::cropLeft, 0.3);
    const int callbacks = rig.callbacks;
    VisualDocument other = userDocument();
    c.openDocument(other);
    EXPECT_EQ(rig.callbacks, callbacks) << "opening is not an edit";
    EXPECT_EQ(rig.doc(), other) << "no variation, no stamp";
    c.commitEditTransaction("Crop Layer");
    EXPECT_EQ(c.undoCount(), 0u) << "the previous visual's edit does not land in this history";
    EXPECT_EQ(c.selectedLayerID(), other.layers.back().id);

    fade(c, 0.5);
    c.beginTransformInteraction();
    // The undo closes the drag as well. Had the drag stayed open, its end would find the document
    // changed by the undo and record an entry, which would also drop the redo kept here.
    c.undo();
    c.endTransformInteraction();
    EXPECT_EQ(c.undoCount(), 0u);
    EXPECT_EQ(c.redoCount(), 1u);

    // A document without layers has nothing to select, and opening it clears both sides of the
    // history.
    c.openDocument(VisualDocument{});
    EXPECT_FALSE(c.selectedLayerID());
    EXPECT_FALSE(c.canUndo());
    EXPECT_FALSE(c.canRedo());
}

TEST(CompositionControllerLayers, ByIdOperationsAndTheirGuards)
{
    // The names compared below are the English texts, so the string table is emptied first and a
    // table filled elsewhere cannot change them.
    clearStringTable();
    Rig rig(userDocument());
    auto& c = rig.controller;
    const Uuid id = rig.layerID(1);

    c.renameLayer(id, "Rename Layer", std::string(300, 'r'));
    EXPECT_EQ(rig.doc().layers[1].name, std::string(256, 'r'));
    const size_t entries = c.undoCount();
    c.renameLayer(id, "Rename Layer", "");
    EXPECT_EQ(c.undoCount(), entries) << "a layer without a name cannot be saved";

    c.setLayerVisible(id, false);
    // Hiding a hidden layer is recorded again, unlike unlocking an unlocked layer further down,
    // which leaves no entry.
    c.setLayerVisible(id, false);
    EXPECT_EQ(c.undoNames(), (std::vector<std::string>{"Rename Layer", "Hide Layer", "Hide Layer"}));
    c.setLayerVisible(id, true);
    EXPECT_EQ(c.lastChangeName(), "Show Layer");

    c.setLayerLocked(id, true);
    EXPECT_EQ(c.lastChangeName(), "Lock Layer");
    const size_t locked = c.undoCount();
    c.setLayerVisible(id, false);
    c.fitLayer(id, "Fit Layer");
    c.renameLayer(id, "Rename Layer", "x");
    EXPECT_EQ(c.undoCount(), locked) << "a locked layer is left alone";
    EXPECT_TRUE(rig.doc().layers[1].isVisible);
    // The lock blocks other edits but not its own removal; otherwise a locked layer could never be
    // changed again.
    c.setLayerLocked(id, false);
    EXPECT_EQ(c.lastChangeName(), "Unlock Layer");
    c.setLayerLocked(id, false);
    EXPECT_EQ(c.undoCount(), locked + 1) << "unlocking an unlocked layer records nothing";
    c.setLayerVisible(Uuid::random(), false);
    EXPECT_EQ(c.undoCount(), locked + 1);

    // Nothing is limited here, in contrast to a canvas drag, so a caller of this setter has to
    // keep the values in range.
    c.setLayerTransform(id, "Transform Layer", LayerTransform{9, 9, 9, 9, 0, 0, 0, 5});
    EXPECT_EQ(rig.doc().layers[1].transform.positionX, 9) << "the plain setter stores as given";

    // A video's world change drops its media and takes the world's defaults.
    c.updateLayerAtIndex("Edit", 2, [](VisualLayer& l) {
        l.kind = VisualLayerKind::video;
        // A parameter the new world does not have, to show that the old set is replaced and not
        // merged with the defaults.
        l.visualParameters = {{"x", 1}};
    });
    c.changeLayerVisualSystem(rig.layerID(2), "Change Visual System", VisualSystemID::tidalHorizon());
    const VisualLayer& video = rig.doc().layers[2];
    EXPECT_EQ(video.kind, VisualLayerKind::video);
    EXPECT_FALSE(video.media);
    EXPECT_EQ(video.name, "b");
    EXPECT_EQ(video.visualSystemID, VisualSystemID::tidalHorizon());
    EXPECT_EQ(video.visualParameters, VisualSystemCatalog::defaultParameters(VisualSystemID::tidalHorizon()));

    c.updateLayerText(id, "Edit Text", [](TextLayerContent& t) { t.text = "Hello"; });
    ASSERT_TRUE(rig.doc().layers[1].text);
    EXPECT_EQ(rig.doc().layers[1].text->fontName, "SF Pro Display");
    EXPECT_EQ(rig.doc().layers[1].text->text, "Hello");
}

TEST(CompositionControllerLayers, NextZIndex)
{
    VisualDocument document;
    EXPECT_EQ(document.nextZIndex(), 0);
    // The next index is one above the highest, 3 + 1 = 4, and does not follow from the order or
    // number of the layers.
    for (int64_t z : {0, 3, 1}) document.layers.push_back(mediaLayer("z", z));
    EXPECT_EQ(document.nextZIndex(), 4);
    // One above this value would overflow. The answer is 3 instead, the number of layers, and a
    // merely large index such as 250000 is held to 100000.
    document.layers[1].zIndex = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(document.nextZIndex(), 3);
    document.layers[1].zIndex = 250000;
    EXPECT_EQ(document.nextZIndex(), 100000);
}

TEST(CompositionControllerLayers, DuplicateAndDeleteFollowTheSelection)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    c.setSelectedLayerID(std::nullopt);
    c.duplicateSelectedLayer();
    c.deleteSelectedLayer();
    EXPECT_EQ(c.undoCount(), 0u);

    c.setSelectedLayerID(rig.layerID(0));
    c.duplicateSelectedLayer();
    EXPECT_EQ(c.undoCount(), 0u) << "the generated layer is never duplicated";

    // The copy takes the lock over with the rest of the layer. It gets a name of its own and the z
    // index 3 + 1 = 4, goes to the end of the list and becomes the selection.
    c.setLayerLocked(rig.layerID(2), true);
    c.setSelectedLayerID(rig.layerID(2));
    c.duplicateSelectedLayer();
    ASSERT_EQ(rig.doc().layers.size(), 5u);
    const VisualLayer& copy = rig.doc().layers[4];
    EXPECT_EQ(copy.name, "b Copy");
    EXPECT_EQ(copy.zIndex, 4);
    EXPECT_TRUE(copy.isLocked);
    EXPECT_EQ(c.selectedLayerID(), copy.id);
    EXPECT_EQ(c.lastChangeName(), "Duplicate Layer");

    // Delete the middle layer: the one after it is selected.
    const Uuid third = rig.layerID(3);
    c.setSelectedLayerID(rig.layerID(2));
    // A lock does not prevent deletion: "b" was locked above and is removed here, and its copy,
    // locked as well, goes next.
    c.deleteSelectedLayer();
    EXPECT_EQ(c.selectedLayerID(), third);
    // The last layer: the new last one.
    c.setSelectedLayerID(rig.layerID(3));
    c.deleteSelectedLayer();
    EXPECT_EQ(c.selectedLayerID(), rig.layerID(2));
    c.setSelectedLayerID(Uuid::random());
    const size_t entries = c.undoCount();
    c.deleteSelectedLayer();
    EXPECT_EQ(c.undoCount(), entries);

    // Undo bringing back a document without the selected layer selects its last layer.
    c.undo();
    // The undo has brought the copy back at index 3. Selecting it makes the redo take away the
    // selected layer, which forces the choice of a new one.
    c.setSelectedLayerID(rig.layerID(3));
    c.redo();
    EXPECT_EQ(c.selectedLayerID(), rig.doc().layers.back().id);

    Rig single(VisualDocument{});
    single.controller.updateDocument("Add", [](VisualDocument& d) { d.layers.push_back(mediaLayer("only", 0)); });
    single.controller.setSelectedLayerID(single.layerID(0));
    single.controller.deleteSelectedLayer();
    EXPECT_FALSE(single.controller.selectedLayerID());
    // Here the redo leaves no layer at all, so the selection must become empty and not keep the id
    // of the removed layer.
    single.controller.undo();
    single.controller.redo();
    EXPECT_FALSE(single.controller.selectedLayerID());
}

TEST(CompositionControllerLayers, GeneratedAndMediaLayers)
{
    clearStringTable();
    Rig rig(userDocument());
    auto& c = rig.controller;
    const Uuid generated = rig.layerID(0);
    c.setSelectedLayerID(rig.layerID(1));
    // The existing generated layer is reused: it keeps its id and its name, changes its world and
    // becomes the selection, whichever layer was selected before.
    EXPECT_EQ(c.setGeneratedVisualSystem(VisualSystemID::tidalHorizon()), generated);
    EXPECT_EQ(c.lastChangeName(), "Change Visual System");
    EXPECT_EQ(rig.doc().layers[0].name, "Mine");
    EXPECT_EQ(c.selectedLayerID(), generated);

    c.setLayerLocked(generated, true);
    c.setSelectedLayerID(rig.layerID(1));
    const size_t entries = c.undoCount();
    // The id is returned and the layer selected even though the lock prevents the change, so a
    // caller cannot tell from the result whether the world was changed.
    EXPECT_EQ(c.setGeneratedVisualSystem(VisualSystemID::geometry()), generated);
    EXPECT_EQ(c.undoCount(), entries) << "a locked generated layer stays as it is";
    EXPECT_EQ(rig.doc().layers[0].visualSystemID, VisualSystemID::tidalHorizon());
    EXPECT_EQ(c.selectedLayerID(), generated);

    VisualDocument media;
    media.layers.push_back(mediaLayer("m", 7));
    Rig without(media);
    // With no generated layer present one is added above the media layer, at z index 7 + 1 = 8,
    // and named after the catalog entry of its world.
    const Uuid added = without.controller.setGeneratedVisualSystem(VisualSystemID::tidalHorizon());
    ASSERT_EQ(without.doc().layers.size(), 2u);
    const VisualLayer& layer = without.doc().layers[1];
    EXPECT_EQ(layer.id, added);
    EXPECT_EQ(layer.zIndex, 8);
    EXPECT_EQ(layer.name, VisualSystemCatalog::descriptor(VisualSystemID::tidalHorizon())->displayName);
    EXPECT_EQ(without.controller.lastChangeName(), "Add Generated Layer");
    EXPECT_EQ(without.controller.selectedLayerID(), added);

    VisualDocument unlisted;
    // Without a given name and without a catalog entry the layer falls back to a fixed name. A
    // given name wins over both.
    appendGeneratedLayer(unlisted, Uuid::random(), std::nullopt, VisualSystemID("local.velorama.visual.not-listed"));
    EXPECT_EQ(unlisted.layers[0].name, "Generated Visual");
    appendGeneratedLayer(unlisted, Uuid::random(), std::string("Named"), VisualSystemID::geometry());
    EXPECT_EQ(unlisted.layers[1].name, "Named");
    EXPECT_EQ(unlisted.layers[1].zIndex, 1);

    MediaReference reference{.relativePath = "x.png", .originalFilename = "Photo.png"};
    // The placement is limited to 4 in either direction, so 10 and −10 become 4 and −4. The
    // layer's name comes from the original file name, not from the relative path.
    appendMediaLayer(unlisted, Uuid::random(), reference, VisualLayerKind::image, 10, -10);
    const VisualLayer& placed = unlisted.layers[2];
    EXPECT_EQ(placed.name, "Photo.png");
    EXPECT_EQ(placed.transform.positionX, 4);
    EXPECT_EQ(placed.transform.positionY, -4);
    EXPECT_EQ(placed.zIndex, 2);
    EXPECT_EQ(placed.media, reference);
    EXPECT_TRUE(placed.visualParameters.empty());
}

TEST(CompositionControllerHistory, SnapshotsShareUnchangedLayers)
{
    Rig rig(userDocument());
    auto& c = rig.controller;
    // The index runs through 1, 2, 3 and round again, so neighbouring snapshots differ in one
    // media layer and in the stamp. A change leaking into a shared layer would show up in an older
    // snapshot.
    for (int i = 0; i < 10; ++i) fade(c, i / 10.0, 1 + size_t(i % 3));
    // Copied before the walk, since each undo takes an entry off the controller's own stack.
    const auto stack = c.undoStack();
    ASSERT_EQ(stack.size(), 10u);
    // Each snapshot is the document as it was: undoing them in turn walks back.
    for (size_t i = stack.size(); i-- > 0;) {
        c.undo();
        EXPECT_EQ(rig.doc(), stack[i]);
    }
}

} // namespace
} // namespace velorama
