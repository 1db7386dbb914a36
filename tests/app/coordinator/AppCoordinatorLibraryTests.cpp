/*
 * Exercises how the coordinator turns stored documents, banks and preset choices into the lists
 * and error line it publishes. The usual path is to seed `rig.library`, run `rig.load()` and read
 * the coordinator's published values next to what the library was asked to save. A load renames
 * old titles, fills in built-ins and then drops or refreshes presets, so several tests load twice
 * to show that the second pass repeats nothing or notices a change made in between. The last two
 * tests use a library on disk that opens later, where the outcome arrives only once the main loop
 * runs.
 */
#include "CoordinatorRig.h"

#include "app/coordinator/SavedLookOrder.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// With no documents passed in, no world counts as covered, so this is the number of built-ins an
// empty library must gain.
size_t worldCount() { return VisualSystemCatalog::descriptorsWithoutDocuments({}).size(); }

// The origin test keeps saved looks of the same world out of the count. A document with no primary
// world yields an empty optional, which equals no world and so is not counted.
int builtInsShowing(const std::vector<VisualDocument>& documents, const VisualSystemID& world)
{
    return int(std::count_if(documents.begin(), documents.end(), [&](const VisualDocument& d) {
        return d.origin == VisualDocumentOrigin::builtIn && AppCoordinator::primaryVisualSystemID(d) == world;
    }));
}

} // namespace

TEST(AppCoordinatorLibrary, EmptyLibraryGainsOneBuiltInPerWorldOnce)
{
    CoordinatorRig rig;
    rig.load();
    const auto& documents = rig.coordinator->libraryDocuments.get();
    ASSERT_EQ(documents.size(), worldCount());
    EXPECT_EQ(rig.library->stored.size(), worldCount());
    for (const auto& d : VisualSystemCatalog::descriptorsWithoutDocuments({})) {
        // Checked per world because the total alone could hide one world made twice and another
        // left out.
        EXPECT_EQ(builtInsShowing(documents, d.id), 1) << d.displayName;
    }
    EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt);

    // The first load has covered the worlds, so the second must find nothing to create and leave
    // this count where it is.
    const int saves = rig.library->saves;
    rig.load();
    EXPECT_EQ(rig.library->saves, saves);
    EXPECT_EQ(rig.coordinator->libraryDocuments.get().size(), worldCount());
}

TEST(AppCoordinatorLibrary, WorldShownOnlyByASavedLookGetsNoBuiltIn)
{
    CoordinatorRig rig;
    // A saved look covers its world just as a built-in does, so geometry is left out when the gaps
    // are filled.
    rig.library->stored.push_back(makeLook("Mine", VisualSystemID::geometry()));
    rig.load();
    EXPECT_EQ(builtInsShowing(rig.coordinator->libraryDocuments.get(), VisualSystemID::geometry()), 0);
    // The total stays the same: one look for geometry plus `worldCount() - 1` built-ins for the
    // others.
    EXPECT_EQ(rig.coordinator->libraryDocuments.get().size(), worldCount());
    EXPECT_EQ(rig.coordinator->libraryDocuments.get().front().name, "Mine") << "loaded documents come first";
}

TEST(AppCoordinatorLibrary, LegacyTitleIsRewrittenOnce)
{
    CoordinatorRig rig;
    // A generated document carrying the old title stands for one stored before the rename. The
    // load must give it the new title, save it and publish it.
    rig.library->stored.push_back(VisualDocument::makeGenerated(VisualSystemID::geometry(), "Geometry"));
    rig.load();
    // Exactly one save is expected. None would leave the old title in the library, and two would
    // mean the document was written again without need.
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "save Geometry Flux"), 1);
    EXPECT_EQ(rig.library->stored.front().name, "Geometry Flux");
    EXPECT_EQ(rig.coordinator->libraryDocuments.get().front().name, "Geometry Flux");

    // Clearing the log isolates the second load. The title is now current and the worlds are
    // covered, so a single new entry would mean needless work.
    rig.log.clear();
    rig.load();
    EXPECT_TRUE(rig.log.empty());
}

TEST(AppCoordinatorLibrary, EachFailingStepEndsTheLoadAsItsRowSays)
{
    enum Step { visuals, migration, creation, banks };
    // A failure in any of the first three steps must leave the published documents as they were,
    // while a failure to read the banks comes after the documents are already usable. The old
    // banks stay in all four rows.
    for (Step step : {visuals, migration, creation, banks}) {
        // Adds the row's number, 0 for `visuals` up to 3 for `banks`, to a failure message, since
        // the four rows share the same assertions.
        SCOPED_TRACE(step);
        CoordinatorRig rig;
        const VisualBank oldBank{Uuid::random(), "Old", {}};
        // The published lists start with values that differ from the stored ones, so a list the
        // load was not allowed to replace can be told from one it did replace.
        rig.coordinator->libraryBanks.set({oldBank});
        const VisualDocument marker = makeLook("Marker", VisualSystemID::geometry());
        rig.coordinator->libraryDocuments.set({marker});
        // The old title gives the migration step something to save. As this is the only stored
        // document, the remaining worlds also give the creation step work.
        rig.library->stored.push_back(VisualDocument::makeGenerated(VisualSystemID::geometry(), "Geometry"));
        rig.library->banks = {VisualBank{Uuid::random(), "New", {}}};
        // Must be worked out after the document above is stored, otherwise it could pick geometry,
        // for which no built-in is created and whose save would never fail.
        const auto firstWorld = VisualSystemCatalog::descriptorsWithoutDocuments(rig.library->stored).front();
        const auto* descriptor = VisualSystemCatalog::descriptor(firstWorld.id);
        switch (step) {
        case visuals: rig.library->failVisuals = true; break;
        // The failing save is matched by the new title, because the document is renamed before it
        // is written.
        case migration: rig.library->failSaveNamed = "Geometry Flux"; break;
        case creation: rig.library->failSaveNamed = descriptor->displayName; break;
        case banks: rig.library->failBanks = true; break;
        }
        rig.load();

        ASSERT_TRUE(rig.coordinator->libraryError.get().has_value());
        EXPECT_EQ(rig.coordinator->libraryBanks.get(), std::vector<VisualBank>{oldBank});
        if (step == banks) {
            EXPECT_EQ(rig.coordinator->libraryError.get(), "The banks could not be read.");
            // One migrated document plus the created built-ins, so the list was published although
            // the load ended with an error.
            EXPECT_EQ(rig.coordinator->libraryDocuments.get().size(), worldCount());
        } else {
            EXPECT_EQ(rig.coordinator->libraryDocuments.get(), std::vector<VisualDocument>{marker});
        }
    }
}

TEST(AppCoordinatorLibrary, SuccessfulLoadClearsTheErrorLine)
{
    CoordinatorRig rig;
    // Set by hand so the load has an old message to remove; a fresh coordinator has none and the
    // check would prove nothing.
    rig.coordinator->libraryError.set("Craft storage is unavailable.");
    rig.load();
    EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt);
}

TEST(AppCoordinatorLibrary, DeletedPresetLookIsForgotten)
{
    CoordinatorRig rig;
    const auto world = VisualSystemID::geometry();
    VisualDocument look = makeLook("Warm", world);
    look.layers.front().visualParameters = {{"speed", 0.9}};
    rig.library->stored.push_back(look);
    rig.load();
    rig.coordinator->playDocument(look);
    // Playing the look must first have recorded both the preset choice and its parameters, or
    // their absence at the end would mean nothing.
    ASSERT_EQ(rig.rig.liveSet->selectedPresetID(world), look.id);
    ASSERT_TRUE(rig.rig.session->liveSetPresetParameters().contains(world));

    // Relies on the look still being first, as it was stored before the load added any built-ins.
    rig.library->stored.erase(rig.library->stored.begin());
    // Geometry now has no document, so this load also makes a built-in for it. That built-in must
    // not inherit the role of the deleted preset.
    rig.load();
    EXPECT_EQ(rig.rig.liveSet->selectedPresetID(world), std::nullopt);
    EXPECT_FALSE(rig.rig.session->liveSetPresetParameters().contains(world));
}

TEST(AppCoordinatorLibrary, PresetLookNowShowingAnotherWorldLosesItsRole)
{
    CoordinatorRig rig;
    const auto world = VisualSystemID::geometry();
    VisualDocument look = makeLook("Warm", world);
    rig.library->stored.push_back(look);
    rig.load();
    rig.coordinator->playDocument(look);
    ASSERT_EQ(rig.rig.liveSet->selectedPresetID(world), look.id);

    const auto other = VisualSystemCatalog::order().back();
    ASSERT_NE(other, world);
    // The id stays the same, so finding the preset by id is not enough: the load also has to
    // compare the world the look now shows.
    rig.library->stored.front().layers.front().visualSystemID = other;
    rig.load();
    EXPECT_EQ(rig.rig.liveSet->selectedPresetID(world), std::nullopt);
}

TEST(AppCoordinatorLibrary, ActiveWorldsPresetBecomesTheManualParameters)
{
    CoordinatorRig rig;
    const auto world = rig.rig.session->state().activeVisualSystemID;
    const auto& descriptors = VisualSystemCatalog::parameterDescriptors(world);
    ASSERT_FALSE(descriptors.empty());
    const std::string key = descriptors.front().id;
    VisualDocument look = makeLook("Warm", world);
    // A recognisable value under a real parameter key, so the look's value can be told from the
    // default wherever it turns up.
    look.layers.front().visualParameters[key] = 0.123;
    rig.library->stored.push_back(look);
    // Records only the choice, before anything is loaded. The load has to find the look and bring
    // its parameters into the session itself.
    rig.rig.liveSet->selectPreset(look.id, world);

    rig.load();
    EXPECT_DOUBLE_EQ(rig.rig.session->manualVisualParameters().at(key), 0.123);
    EXPECT_DOUBLE_EQ(rig.rig.session->state().modulation.visualParameters.at(key), 0.123);
    // Compared with the resolved parameters, not with the look's own map, since the session holds
    // the resolved form.
    EXPECT_EQ(rig.rig.session->liveSetPresetParameters().at(world),
              VisualSystemCatalog::resolvedParameters(world, look.layers.front().visualParameters));
}

TEST(AppCoordinatorLibrary, SavedLooksAreNewestFirstThenByNameWithNumbersByValue)
{
    CoordinatorRig rig;
    const auto world = VisualSystemID::geometry();
    // Published directly without a load, so the sorting is tested on exactly these seven entries.
    // The last argument of `makeLook` sets the age that is compared first.
    rig.coordinator->libraryDocuments.set({
        makeLook("look 10", world, 100), makeLook("Look 2", world, 100), makeLook("Older", world, 50),
        VisualDocument::makeGenerated(world, "Built in"), makeLook("Newest", world, 200),
        makeLook("same", world, 100), makeLook("Same", world, 100),
    });
    std::vector<std::string> names;
    for (const auto& look : rig.coordinator->savedLooks()) names.push_back(look.name);
    // Newest (200) leads and Older (50) ends. The entries at 100 go by name without regard to
    // case, with 2 before 10, and "same" stays ahead of "Same" as in the input. "Built in" is
    // dropped because it is not a saved look.
    EXPECT_EQ(names, (std::vector<std::string>{"Newest", "Look 2", "look 10", "same", "Same", "Older"}));
}

TEST(AppCoordinatorLibrary, DocumentQueries)
{
    const auto world = VisualSystemID::geometry();
    VisualDocument hidden = makeLook("Hidden", world);
    // A hidden layer does not count as showing its world, so the title falls back to a fixed text
    // and no parameters are returned.
    hidden.layers.front().isVisible = false;
    EXPECT_EQ(AppCoordinator::primaryVisualSystemID(hidden), std::nullopt);
    EXPECT_EQ(AppCoordinator::primaryWorldTitle(hidden), "Unknown visual");
    EXPECT_EQ(AppCoordinator::worldLayerParameters(hidden, world), std::nullopt);

    VisualDocument retired = makeLook("Old", VisualSystemID("retiredWorld"));
    retired.layers.front().name = "Retired Layer";
    // The catalog has no name for a retired world, so the title comes from the layer, not from the
    // document, which is called "Old".
    EXPECT_EQ(AppCoordinator::primaryWorldTitle(retired), "Retired Layer");
    EXPECT_EQ(AppCoordinator::primaryWorldTitle(makeLook("X", world)), VisualSystemCatalog::descriptor(world)->displayName);

    // Digits compare as numbers and case is ignored. Plain character order would put "look 10"
    // before "look 2", because '1' sorts before '2'.
    EXPECT_LT(compareFileNames("Look 2", "look 10"), 0);
    EXPECT_GT(compareFileNames("Look 20", "look 3"), 0);
}

// Overlapping loads on a first run would each save a built-in per world.
TEST(AppCoordinatorLibrary, LoadsRequestedDuringALoadMakeExactlyOneMoreRun)
{
    CoordinatorRig rig;
    int finished = 0;
    // The first call starts a run; the two made while it is pending share one further run. That
    // gives two reads of the library, yet each of the three callbacks is still called.
    for (int i = 0; i < 3; ++i) rig.coordinator->loadLibrary([&] { ++finished; });
    rig.settle();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(rig.library->visualLoads, 2);
    EXPECT_EQ(rig.library->stored.size(), worldCount());
    for (const auto& d : VisualSystemCatalog::descriptorsWithoutDocuments({}))
        EXPECT_EQ(builtInsShowing(rig.library->stored, d.id), 1) << d.displayName;
}

TEST(AppCoordinatorLibrary, TheConstructorDoesNotWaitForTheLibraryWhoseListComesOnceItHasOpened)
{
    TempDir folder;
    CoordinatorRig rig(CoordinatorRig::Library::diskLater, Json::object(), {}, folder.path() / "Velorama");
    // The opening ends on the main loop, which has not run: the coordinator
    // came back without it, with an empty list and no media folder yet.
    EXPECT_EQ(rig.coordinator->visualRepository(), nullptr);
    EXPECT_TRUE(rig.coordinator->libraryDocuments.get().empty());
    EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt);
    EXPECT_EQ(rig.rig.session->managedMediaRootURL(), std::nullopt);

    // A load asked for meanwhile waits for the opening, then lists the library.
    bool loaded = false;
    // Asked for before the opening has ended, so the request must be kept and its callback held
    // back until the list exists.
    rig.coordinator->loadLibrary([&] { loaded = true; });
    ASSERT_TRUE(rig.settleUntil([&] { return loaded; }));
    ASSERT_NE(rig.coordinator->visualRepository(), nullptr);
    EXPECT_EQ(rig.coordinator->visualRepository()->root(), folder.path() / "Velorama");
    EXPECT_EQ(rig.rig.session->managedMediaRootURL(), folder.path() / "Velorama" / "Media");
    EXPECT_EQ(rig.coordinator->libraryDocuments.get().size(), worldCount());
    EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt);
}

TEST(AppCoordinatorLibrary, ALibraryThatCannotOpenLaterReportsWhenTheOpeningEnds)
{
    TempDir folder;
    // A file where the library's folder should be.
    writeFile(folder.path() / "Velorama", "not a folder");
    CoordinatorRig rig(CoordinatorRig::Library::diskLater, Json::object(), {}, folder.path() / "Velorama");
    // The opening is bound to fail, but its result has not been delivered yet, so there is nothing
    // to report at this point.
    EXPECT_EQ(rig.coordinator->libraryError.get(), std::nullopt);
    bool loaded = false;
    rig.coordinator->loadLibrary([&] { loaded = true; });
    // The callback has to come even when the opening fails, or a caller waiting for the load would
    // hang.
    ASSERT_TRUE(rig.settleUntil([&] { return loaded; }));
    EXPECT_EQ(rig.coordinator->visualRepository(), nullptr);
    ASSERT_TRUE(rig.coordinator->libraryError.get());
    // Only the prefix is compared, which leaves the wording of the cause after it free.
    EXPECT_TRUE(rig.coordinator->libraryError.get()->starts_with(AppCoordinator::kLibraryOpenFailurePrefix))
        << *rig.coordinator->libraryError.get();
    EXPECT_TRUE(rig.coordinator->libraryDocuments.get().empty());
}
