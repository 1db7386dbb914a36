/*
 * Checks how AppCoordinator turns what is on stage into user looks and then saves, updates,
 * renames, duplicates and deletes them. A test drives the coordinator as the interface would,
 * answers the alerts it raises, waits for a notice or a callback, and then compares four places
 * that have to agree: the open document in the composition, the library list, the live set's
 * selected preset and the session's manual parameters. Creating a variation touches memory only,
 * while saving and quitting also reach the files under the rig's home folder. Most tests run on
 * CustomVisualRig; the failing delete uses CoordinatorRig, whose library double can refuse.
 */
#include "CustomVisualRig.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "platform/UnicodeText.h"
#include "session/LiveSetController.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// The descriptor is dereferenced unchecked, so the world has to be one the catalog knows.
std::string displayName(const VisualSystemID& world) { return VisualSystemCatalog::descriptor(world)->displayName; }

// Puts looks in the in-memory list only and publishes the longer list with a single set. No file
// is written, so these looks count as taken names without changing the number of files on disk.
void addToLibrary(AppCoordinator& coordinator, const std::vector<VisualDocument>& looks)
{
    auto documents = coordinator.libraryDocuments.get();
    documents.insert(documents.end(), looks.begin(), looks.end());
    coordinator.libraryDocuments.set(std::move(documents));
}

// Counts instead of searching, so a look listed twice shows up as 2 and not merely as present.
size_t listed(const AppCoordinator& coordinator, const Uuid& id)
{
    const auto& documents = coordinator.libraryDocuments.get();
    return size_t(std::count_if(documents.begin(), documents.end(), [&](const VisualDocument& d) { return d.id == id; }));
}

// The first parameter of the world, set away from its default.
std::pair<std::string, double> movedParameter(const VisualSystemID& world)
{
    // Needs a world with at least one parameter, since front() on an empty list is undefined.
    const auto descriptor = VisualSystemCatalog::parameterDescriptors(world).front();
    // The result lies at least 0.4 from the default: 0.7 gives 0.1, and exactly 0.5 gives 0.9.
    // That is far outside the 1e-9 tolerance of the checks, so a moved value cannot pass for the
    // default.
    return {descriptor.id, descriptor.defaultValue > 0.5 ? 0.1 : 0.9};
}

} // namespace

TEST(CustomVisualNames, UniquingTrimsCutsAndNumbersIgnoringCase)
{
    const std::string longName(300, 'x');
    const std::string first256(256, 'x');
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        // Measured in graphemes, not bytes, as the graphemeCount check in the loop shows.
        size_t limit;
        std::string expected;
    } cases[] = {
        {"   ", {}, 256, "Custom Visual"},
        {" \n\t", {"custom VISUAL"}, 256, "Custom Visual 2"},
        {"Look", {"look", "Look 2"}, 256, "Look 3"},
        {"  Look  ", {}, 256, "Look"},
        {"  Evening  ", {"evening"}, 256, "Evening 2"},
        {"\u00C9CLAT", {"\u00E9clat"}, 256, "\u00C9CLAT 2"},  // beyond ASCII, ICU's lower case
        {longName, {}, 256, first256},
        // Cut first, then numbered within the limit: the " 2" survives.
        {longName, {first256}, 256, std::string(254, 'x') + " 2"},
        {longName, {first256}, std::numeric_limits<size_t>::max(), longName},
    };
    // In the cut case, 300 characters become 256, which is taken; " 2" needs two places, so the
    // base shrinks to 254 and the total is 256 again. With no effective limit the 300 characters
    // stay whole, differ from the taken 256 and need no number.
    for (const auto& c : cases) {
        // Shortened so that a failure in a 300-character case stays readable.
        SCOPED_TRACE(c.name.substr(0, 20));
        const std::string result = AppCoordinator::uniquedName(c.name, c.taken, c.limit);
        EXPECT_EQ(result, c.expected);
        EXPECT_LE(graphemeCount(result), c.limit);
    }
}

TEST(CustomVisualNames, NumberingComparesCaseOnlyAndTrimsNothing)
{
    EXPECT_EQ(AppCoordinator::numberedCustomVisualName("Q", {}), "Q Custom Visual 1");
    // Number 1 is taken as written and 2 in lower case, so the first free number is 3.
    EXPECT_EQ(AppCoordinator::numberedCustomVisualName("Q", {"Q Custom Visual 1", "q custom visual 2"}),
              "Q Custom Visual 3");
    // The trailing space makes the taken name a different one, so 1 is still free. The next check
    // shows the same for a leading space in the base, which is also kept in the result.
    EXPECT_EQ(AppCoordinator::numberedCustomVisualName("Q", {"Q Custom Visual 1 "}), "Q Custom Visual 1");
    EXPECT_EQ(AppCoordinator::numberedCustomVisualName(" Q", {"Q Custom Visual 1"}), " Q Custom Visual 1");
}

TEST(CustomVisualVariations, ABuiltInBecomesANumberedVariationThatIsSelectedListedAndThePreset)
{
    CustomVisualRig cv;
    const VisualSystemID world = cv.world();
    const std::string q = displayName(world);
    // Occupies 1 exactly and 2 in lower case, which is why the variation below has to become
    // number 3.
    addToLibrary(cv.coordinator,
                 {makeLook(q + " Custom Visual 1", world), makeLook(lowercasedText(q) + " custom visual 2", world)});
    // Both counts are taken after the library was filled, so later differences come from
    // createCustomVisual alone.
    const size_t onDisk = cv.visualFiles();
    const size_t count = cv.coordinator.libraryDocuments.get().size();
    // The built-in document's parameters become the preset's.
    const auto [parameter, value] = movedParameter(world);
    auto builtIn = cv.coordinator.builtInDocumentForWorld(world);
    // Only this copy is changed and opened. The moved value can therefore reach the session only
    // if the variation is made from the open document and not from the library's built-in entry.
    builtIn.layers.front().visualParameters[parameter] = value;
    cv.composition.openDocument(builtIn);

    // One call has to bring the composition, the selection, the list, the preset and the live
    // parameters to the same new document; the checks below go through them one by one.
    cv.coordinator.createCustomVisual();
    const VisualDocument variation = cv.composition.document();
    EXPECT_EQ(variation.origin, VisualDocumentOrigin::user);
    EXPECT_EQ(variation.name, q + " Custom Visual 3");
    EXPECT_EQ(cv.coordinator.transientNotice.get(), "Created Custom Visual " + q + " Custom Visual 3");
    EXPECT_EQ(cv.coordinator.selectedVisualID.get(), variation.id);
    EXPECT_EQ(listed(cv.coordinator, variation.id), 1u);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(world), variation.id);
    EXPECT_EQ(cv.coordinator.livePresetDocument(world)->id, variation.id);
    EXPECT_NEAR(cv.session.manualVisualParameters().at(parameter), value, 1e-9);
    EXPECT_TRUE(cv.composition.hasUnsavedChanges());
    EXPECT_EQ(cv.visualFiles(), onDisk) << "nothing is written";

    // Emptied so that the check at the end can tell whether the second call posted a notice of its
    // own.
    cv.coordinator.transientNotice.set(std::nullopt);
    // The open document is now a listed user look and already the preset, so the call has nothing
    // to do: same id, and the list is still just one longer than at the start.
    cv.coordinator.createCustomVisual();
    EXPECT_EQ(cv.composition.document().id, variation.id);
    EXPECT_EQ(cv.coordinator.libraryDocuments.get().size(), count + 1);
    EXPECT_EQ(cv.coordinator.transientNotice.get(), std::nullopt);
}

TEST(CustomVisualVariations, ABuiltInWithoutAVisibleWorldLayerIsNamedAfterItselfAndGetsNoPreset)
{
    CustomVisualRig cv;
    const VisualSystemID world = cv.world();
    auto documents = cv.coordinator.libraryDocuments.get();
    for (auto& document : documents)
        if (document.origin == VisualDocumentOrigin::builtIn)
            for (auto& layer : document.layers)
                if (layer.visualSystemID == world) {
                    // Hidden in every built-in that has a layer of this world, so no built-in is
                    // left that shows it.
                    layer.isVisible = false;
                    document.name = "Hidden";
                }
    cv.coordinator.libraryDocuments.set(documents);
    // Clears the preset for this world, so the nullopt at the end also shows that none was set
    // afterwards.
    cv.session.applyPreset(std::nullopt, std::nullopt, world, false);
    // Opens a document of some other world, so the coordinator has to fall back on the built-in
    // for the active one. The last world in the order serves, or the first when the last is the
    // active one; this needs a catalog of at least two worlds.
    cv.composition.openDocument(VisualDocument::makeGenerated(VisualSystemCatalog::order().back() == world
                                                                  ? VisualSystemCatalog::order().front()
                                                                  : VisualSystemCatalog::order().back(),
                                                              "Elsewhere"));

    cv.coordinator.createCustomVisual();
    // The base is the document's own name, "Hidden", where a built-in with a visible layer uses
    // the world's display name.
    EXPECT_EQ(cv.composition.document().name, "Hidden Custom Visual 1");
    EXPECT_EQ(cv.composition.document().origin, VisualDocumentOrigin::user);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(world), std::nullopt);
}

TEST(CustomVisualVariations, AnUnlistedUserDocumentIsListedOnceAndBecomesThePreset)
{
    CustomVisualRig cv;
    const VisualDocument look = makeLook("Mine", cv.world());
    cv.composition.openDocument(look);
    // The first call lists the look and makes it the preset; the second must find it there and not
    // add it again.
    for (int i = 0; i < 2; ++i) cv.coordinator.createCustomVisual();
    EXPECT_EQ(listed(cv.coordinator, look.id), 1u);
    // Compares the whole document, so neither the name nor the id may change when an existing user
    // look is adopted.
    EXPECT_EQ(cv.composition.document(), look);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(cv.world()), look.id);
    EXPECT_TRUE(cv.posted.empty());
}

TEST(CustomVisualVariations, ResetKeepsAPresetLookAndOtherwiseReturnsToTheBuiltIn)
{
    CustomVisualRig cv;
    const VisualSystemID world = cv.world();
    const auto [parameter, value] = movedParameter(world);
    const double defaultValue = VisualSystemCatalog::parameterDescriptors(world).front().defaultValue;

    cv.coordinator.createCustomVisual();
    const Uuid variation = cv.composition.document().id;
    // Moves the live value away from what the variation holds. The variation came from an unedited
    // built-in, so going back to the look and going back to the default give the same number here.
    cv.session.setVisualParameter(parameter, value);
    // Stops the test if the move did not take, since the check after the reset would then pass
    // without a reset.
    ASSERT_NEAR(cv.session.manualVisualParameters().at(parameter), value, 1e-9);
    cv.coordinator.resetActiveVisual();
    EXPECT_NEAR(cv.session.manualVisualParameters().at(parameter), defaultValue, 1e-9);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(world), variation);
    EXPECT_EQ(cv.composition.document().id, variation);
    EXPECT_EQ(cv.composition.lastChangeName(), "Reset Visual");

    // The variation is still the open document, but the world no longer has a preset. That alone
    // switches the reset from keeping the look to reopening the built-in.
    cv.session.applyPreset(std::nullopt, std::nullopt, world, false);
    cv.coordinator.resetActiveVisual();
    EXPECT_EQ(cv.composition.document().origin, VisualDocumentOrigin::builtIn);
    EXPECT_EQ(cv.composition.document().id, cv.coordinator.builtInDocumentForWorld(world).id);
    EXPECT_FALSE(cv.composition.hasUnsavedChanges());
    EXPECT_EQ(cv.coordinator.selectedVisualID.get(), cv.composition.document().id);
}

TEST(CustomVisualVariations, TheEditorAndAnExternalEditStartFromAVariation)
{
    CustomVisualRig cv;
    // Nothing has been created beforehand, so the user document and the preset checked below come
    // from the editor call itself.
    cv.coordinator.openCustomVisualEditor();
    EXPECT_TRUE(cv.coordinator.isSavedLookLayerEditorPresented.get());
    EXPECT_EQ(cv.composition.document().origin, VisualDocumentOrigin::user);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(cv.world()), cv.composition.document().id);
}

TEST(CustomVisualVariations, ALibraryLoadKeepsTheUnsavedVariationAndItsPreset)
{
    CustomVisualRig cv;
    cv.coordinator.createCustomVisual();
    const Uuid variation = cv.composition.document().id;
    // The variation exists only in memory at this point. A load that simply replaced the list with
    // what the folder holds would drop it and leave the preset pointing at nothing.
    bool loaded = false;
    cv.coordinator.loadLibrary([&] { loaded = true; });
    // The load reports through its callback, which writes to a local of this test, so the wait has
    // to come before the checks.
    ASSERT_TRUE(cv.waitFor([&] { return loaded; }));
    EXPECT_EQ(listed(cv.coordinator, variation), 1u);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(cv.world()), variation);
    EXPECT_EQ(cv.composition.document().id, variation);
}

TEST(CustomVisualVariations, AQuitRightAfterAVariationSavesItAsTheNextStartsPreset)
{
    CustomVisualRig cv;
    const VisualSystemID world = cv.world();
    cv.coordinator.createCustomVisual();
    const VisualDocument variation = cv.composition.document();
    bool finished = false;
    // The variation has not been saved by hand; finishing the termination has to write it before
    // the callback runs.
    cv.coordinator.prepareForTermination([&] { finished = true; });
    ASSERT_TRUE(cv.waitFor([&] { return finished; }));
    // The file is named after the id in lower case, whatever case toString() uses.
    EXPECT_TRUE(std::filesystem::exists(cv.home / "Velorama" / "Visuals" /
                                        (lowercasedText(variation.id.toString()) + ".json")));

    // The next start: the live set from the same defaults, the library from the same folder.
    LiveSetController liveSet(*cv.rig.rig.defaults, VisualSystemCatalog::order());
    // The preset id alone would be useless without its document, so the rest of the test reads the
    // folder through a second repository and looks for that same id.
    EXPECT_EQ(liveSet.selectedPresetID(world), variation.id);
    std::string failure;
    auto library = VisualLibraryRepository::open(cv.rig.rig.executor, cv.home / "Velorama", failure);
    ASSERT_TRUE(library) << failure;
    std::vector<VisualDocument> stored;
    bool read = false;
    // The read completes later and fills locals by reference, so nothing is looked up until the
    // flag is set.
    library->loadVisuals([&](std::vector<VisualDocument> documents, VisualRepository::Failure) {
        stored = std::move(documents);
        read = true;
    });
    ASSERT_TRUE(cv.waitFor([&] { return read; }));
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const auto& d) { return d.id == variation.id; });
    ASSERT_NE(found, stored.end());
    EXPECT_EQ(found->name, variation.name);
    EXPECT_EQ(AppCoordinator::primaryVisualSystemID(*found), world);
}

// ---- Saving and updating ------------------------------------------------------------

TEST(CustomVisualSaving, SaveAsksForANameAndStoresANewPresetLook)
{
    CustomVisualRig cv;
    const VisualSystemID world = cv.world();
    const std::string q = displayName(world);
    // Takes the name in lower case, so that the "Evening" typed later clashes and is numbered.
    addToLibrary(cv.coordinator, {makeLook("evening", world)});
    cv.coordinator.createCustomVisual();
    const VisualDocument before = cv.composition.document();

    cv.coordinator.presentSaveCustomVisualDialog();
    ASSERT_EQ(cv.rig.alerts.open.size(), 1u);
    // Read before the next dialog is presented, because back() then means another request.
    const auto& request = cv.rig.alerts.requests.back();
    EXPECT_EQ(request.messageText, "Save Custom Visual");
    EXPECT_EQ(request.informativeText, "Save the current inspector settings and layers as a reusable Custom Visual.");
    ASSERT_TRUE(request.field);
    EXPECT_EQ(request.field->width, 280.0f);
    EXPECT_EQ(request.field->height, 24.0f);
    EXPECT_EQ(request.buttons, (std::vector<std::string>{"Save", "Cancel"}));
    EXPECT_EQ(request.field->initialText, q + " Custom Visual 2");  // the unsaved variation counts as taken

    // The first argument is the index into the buttons, so 0 is Save and 1 is Cancel. The typed
    // text is trimmed to "Evening", clashes with "evening" and is stored as "Evening 2".
    cv.rig.alerts.answer(0, "  Evening  ");
    ASSERT_TRUE(cv.waitForNotice("Saved Evening 2"));
    const VisualDocument saved = cv.composition.document();
    // Saving makes a new look with its own id; it does not turn the unsaved variation into the
    // saved one.
    EXPECT_NE(saved.id, before.id);
    EXPECT_EQ(saved.name, "Evening 2");
    EXPECT_EQ(saved.origin, VisualDocumentOrigin::user);
    EXPECT_FALSE(cv.composition.hasUnsavedChanges());
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(world), saved.id);
    EXPECT_EQ(cv.coordinator.selectedVisualID.get(), saved.id);
    EXPECT_EQ(listed(cv.coordinator, saved.id), 1u);

    // A cancel, and a name of only white space, save nothing.
    const size_t files = cv.visualFiles();
    cv.coordinator.presentSaveCustomVisualDialog();
    cv.rig.alerts.answer(1, "Ignored");
    cv.coordinator.presentSaveCustomVisualDialog();
    // uniquedName would turn this into "Custom Visual", so blank input has to be refused before
    // the name is made unique.
    cv.rig.alerts.answer(0, "  \n ");
    // No notice is expected to wait for. Settling gives a wrongly started save the time to write
    // its file before the count.
    cv.rig.settle();
    EXPECT_EQ(cv.visualFiles(), files);
}

TEST(CustomVisualSaving, ALongNameIsCutTo256AndARejectedSaveSetsTheErrorUntilTheNextSuccess)
{
    CustomVisualRig cv;
    cv.coordinator.createCustomVisual();
    const std::string longName(300, 'n');
    cv.coordinator.presentSaveCustomVisualDialog();
    cv.rig.alerts.answer(0, longName);
    ASSERT_TRUE(cv.waitForNotice("Saved " + std::string(256, 'n')));

    int errorNotices = 0;
    // The count of 2 further down also relies on observe not reporting the value present at
    // registration. The handle stays in scope so that the counting lasts to the end of the test.
    auto watch = cv.coordinator.customVisualError.observe([&](const auto&) { ++errorNotices; });
    // A layer without a name is refused by the library.
    cv.composition.updateDocument("Break", [](VisualDocument& d) { d.layers.front().name.clear(); });
    const VisualDocument broken = cv.composition.document();
    cv.coordinator.presentSaveCustomVisualDialog();
    cv.rig.alerts.answer(0, "Broken");
    // A refused save posts no "Saved" notice, so the error itself is what to wait for.
    ASSERT_TRUE(cv.waitFor([&] { return cv.coordinator.customVisualError.get().has_value(); }));
    EXPECT_NE(cv.coordinator.customVisualError.get()->find("is invalid"), std::string::npos);
    // The refused save must leave the open document exactly as it was, including its id and name,
    // so that the user can repair it and try again.
    EXPECT_EQ(cv.composition.document(), broken);

    cv.composition.updateDocument("Mend", [](VisualDocument& d) { d.layers.front().name = "World"; });
    cv.coordinator.presentSaveCustomVisualDialog();
    cv.rig.alerts.answer(0, "Mended");
    ASSERT_TRUE(cv.waitForNotice("Saved Mended"));
    EXPECT_EQ(cv.coordinator.customVisualError.get(), std::nullopt);
    EXPECT_EQ(errorNotices, 2);  // set once, cleared once

    // A success with nothing to clear tells no one.
    cv.coordinator.presentSaveCustomVisualDialog();
    cv.rig.alerts.answer(0, "Again");
    ASSERT_TRUE(cv.waitForNotice("Saved Again"));
    EXPECT_EQ(errorNotices, 2);
}

TEST(CustomVisualSaving, UpdateKeepsTheIdentityNameAndCreationOfThePresetLook)
{
    CustomVisualRig cv;
    const VisualSystemID world = cv.world();
    cv.coordinator.createCustomVisual();
    cv.coordinator.presentSaveCustomVisualDialog();
    cv.rig.alerts.answer(0, "Evening");
    ASSERT_TRUE(cv.waitForNotice("Saved Evening"));
    // Copied before the edit, so the id and creation time can be compared with those after the
    // update.
    const VisualDocument look = *cv.coordinator.livePresetDocument(world);

    const auto [parameter, value] = movedParameter(world);
    // C++17 does not let a lambda capture structured bindings, so both are captured again as plain
    // copies under the same names.
    cv.composition.updateDocument("Edit", [&, parameter = parameter, value = value](VisualDocument& d) {
        d.layers.front().visualParameters[parameter] = value;
    });
    // No alert is answered here: an update asks for no name and keeps the one the preset look has.
    cv.coordinator.updateCustomVisual();
    ASSERT_TRUE(cv.waitForNotice("Updated Evening"));
    const auto updated = cv.coordinator.livePresetDocument(world);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->id, look.id);
    EXPECT_EQ(updated->name, "Evening");
    EXPECT_DOUBLE_EQ(updated->createdAt, look.createdAt);
    EXPECT_DOUBLE_EQ(updated->layers.front().visualParameters.at(parameter), value);
    // The updated value has to reach the running session too, not only the stored look.
    EXPECT_NEAR(cv.session.manualVisualParameters().at(parameter), value, 1e-9);
}

// ---- Renaming, duplicating and deleting -----------------------------------------------

struct SavedEvening {
    CustomVisualRig cv;
    VisualDocument look;

    // Brings the rig to the state the managing tests start from: a look named "Evening" that is
    // saved, open and the preset of its world. EXPECT is used because the fatal ASSERT macros
    // cannot return from a constructor.
    SavedEvening()
    {
        cv.coordinator.createCustomVisual();
        cv.coordinator.presentSaveCustomVisualDialog();
        cv.rig.alerts.answer(0, "Evening");
        EXPECT_TRUE(cv.waitForNotice("Saved Evening"));
        look = *cv.coordinator.livePresetDocument(cv.world());
    }
};

TEST(CustomVisualManaging, RenamingKeepsATypedCaseChangeAndNumbersAClash)
{
    SavedEvening s;
    auto& cv = s.cv;
    cv.coordinator.presentRenameCustomVisualDialog(s.look);
    const auto& request = cv.rig.alerts.requests.back();
    EXPECT_EQ(request.messageText, "Rename Custom Visual");
    EXPECT_EQ(request.informativeText, "Choose a name that will appear with this visual in Manage Live Set.");
    EXPECT_EQ(request.field->initialText, "Evening");
    EXPECT_EQ(request.buttons, (std::vector<std::string>{"Rename", "Cancel"}));
    // Differs from the present name in case only. The look must not count its own name as taken,
    // or the result would be "evening 2".
    cv.rig.alerts.answer(0, "evening");
    ASSERT_TRUE(cv.waitForNotice("Renamed to evening"));
    auto renamed = *cv.coordinator.livePresetDocument(cv.world());
    EXPECT_EQ(renamed.id, s.look.id);
    EXPECT_EQ(renamed.name, "evening");
    EXPECT_EQ(cv.composition.document().name, "evening");

    // Another look of the world takes the name in any case.
    cv.coordinator.duplicateCustomVisual(renamed);
    ASSERT_TRUE(cv.waitForNotice("Duplicated evening"));
    const auto looks = cv.coordinator.savedLooks();
    const auto copy = std::find_if(looks.begin(), looks.end(), [](const auto& d) { return d.name == "evening Copy"; });
    ASSERT_NE(copy, looks.end());
    cv.coordinator.presentRenameCustomVisualDialog(*copy);
    // Now the clash is with the other look, "evening", so the copy gets a number while the typed
    // capitals stay.
    cv.rig.alerts.answer(0, "EVENING");
    ASSERT_TRUE(cv.waitForNotice("Renamed to EVENING 2"));
}

TEST(CustomVisualManaging, DuplicatesAreNumberedCopiesThatAreNotOpened)
{
    SavedEvening s;
    auto& cv = s.cv;
    cv.posted.clear();
    for (int i = 0; i < 2; ++i) {
        // Both rounds post the same text, so without this the second wait would be met by the
        // notice of the first.
        cv.coordinator.transientNotice.set(std::nullopt);
        cv.coordinator.duplicateCustomVisual(s.look);
        ASSERT_TRUE(cv.waitForNotice("Duplicated Evening"));
    }
    std::vector<std::string> names;
    for (const auto& look : cv.coordinator.savedLooksForWorld(cv.world())) names.push_back(look.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Evening Copy"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Evening Copy 2"), names.end());
    // Both the open document and the preset are still the original, so duplicating on stage
    // changes nothing the audience sees.
    EXPECT_EQ(cv.composition.document().id, s.look.id);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(cv.world()), s.look.id);
}

TEST(CustomVisualManaging, DeletingThePresetClearsItAndResetsTheParameters)
{
    SavedEvening s;
    auto& cv = s.cv;
    const VisualSystemID world = cv.world();
    const auto descriptor = VisualSystemCatalog::parameterDescriptors(world).front();
    // Moves the value first, so that the return to the default after the delete can be seen.
    cv.session.setVisualParameter(descriptor.id, descriptor.defaultValue > 0.5 ? 0.1 : 0.9);

    cv.coordinator.confirmDeleteCustomVisual(s.look);
    const auto& request = cv.rig.alerts.requests.back();
    EXPECT_EQ(request.style, ui::AlertRequest::Style::warning);
    EXPECT_EQ(request.messageText, "Delete Custom Visual?");
    EXPECT_EQ(request.informativeText,
              "Evening will be permanently deleted. The production visual will remain available.");
    EXPECT_EQ(request.buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_FALSE(request.field);
    // Cancel comes first, to show that the look survives until Delete is chosen. Each answer uses
    // up its dialog, so the delete has to be asked for again below.
    cv.rig.alerts.answer(1);
    cv.rig.settle();
    EXPECT_EQ(listed(cv.coordinator, s.look.id), 1u);

    cv.coordinator.confirmDeleteCustomVisual(s.look);
    cv.rig.alerts.answer(0);
    ASSERT_TRUE(cv.waitForNotice("Deleted Evening"));
    EXPECT_EQ(listed(cv.coordinator, s.look.id), 0u);
    EXPECT_EQ(cv.session.liveSet().selectedPresetID(world), std::nullopt);
    EXPECT_NEAR(cv.session.manualVisualParameters().at(descriptor.id), descriptor.defaultValue, 1e-9);
}

TEST(CustomVisualManaging, ADeleteLeavesAnotherLooksPresetAndAFailedDeleteKeepsTheLookAndTheError)
{
    CoordinatorRig rig;  // the library double, which can be made to fail
    // The first load comes before the looks are made; the second brings them from the double's
    // store into the coordinator's list.
    rig.load();
    AppCoordinator& coordinator = *rig.coordinator;
    PerformanceSession& session = *rig.rig.session;
    const VisualSystemID world = session.interface().activeVisualSystemID.get();
    const VisualDocument kept = makeLook("Kept", world), gone = makeLook("Gone", world);
    rig.library->stored.push_back(kept);
    rig.library->stored.push_back(gone);
    rig.load();
    // Makes the other look the preset, so deleting "Gone" must leave the live set alone.
    session.applyPreset(kept.id, AppCoordinator::worldLayerParameters(kept, world), world, true);

    rig.library->failDelete = true;
    coordinator.deleteCustomVisual(gone);
    rig.settle();
    EXPECT_EQ(coordinator.customVisualError.get(), "The visual could not be deleted.");
    // The entry may leave the list only once the library has confirmed the delete.
    EXPECT_EQ(listed(coordinator, gone.id), 1u);
    EXPECT_EQ(coordinator.transientNotice.get(), std::nullopt);

    rig.library->failDelete = false;
    coordinator.deleteCustomVisual(gone);
    rig.settle();
    EXPECT_EQ(coordinator.transientNotice.get(), "Deleted Gone");
    // The successful retry also clears the error the failed attempt left behind.
    EXPECT_EQ(coordinator.customVisualError.get(), std::nullopt);
    EXPECT_EQ(listed(coordinator, gone.id), 0u);
    EXPECT_EQ(session.liveSet().selectedPresetID(world), kept.id);

    // Not a user look: nothing happens.
    coordinator.transientNotice.set(std::nullopt);
    coordinator.deleteCustomVisual(coordinator.builtInDocumentForWorld(world));
    rig.settle();
    EXPECT_EQ(coordinator.transientNotice.get(), std::nullopt);
}
