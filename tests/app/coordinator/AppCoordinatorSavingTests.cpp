/*
 * Saves visuals through the coordinator into a real library in a temporary folder and compares the
 * files on disk with the state that the coordinator and the composition controller report. Loads
 * and saves end in a callback, so DiskRig's helpers pump the main loop until it has run. A load
 * has to come first: it fills a new library with its built-in visuals, and the later file counts
 * are relative to those.
 */
#include "CoordinatorRig.h"

#include "composition/VisualLibrary.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "session/CompositionController.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

namespace fs = std::filesystem;

// The iterator throws when the folder is missing, so this is called after a load. Files with other
// extensions are left out of the count.
size_t visualFiles(const fs::path& root)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(root / "Visuals"))
        count += entry.path().extension() == ".json";
    return count;
}

struct DiskRig {
    explicit DiskRig(fs::path root) : root(root), rig(CoordinatorRig::Library::disk, Json::object(), {}, root) {}

    fs::path root;
    CoordinatorRig rig;
    // This reference and the next point into rig, which must stay declared above them so that it
    // is built first.
    AppCoordinator& coordinator = *rig.coordinator;
    CompositionController& composition = rig.rig.session->compositionController();

    // A failed ASSERT leaves only this helper: the calling test runs on with the failure recorded.
    void load()
    {
        bool finished = false;
        coordinator.loadLibrary([&] { finished = true; });
        ASSERT_TRUE(rig.settleUntil([&] { return finished; }));
    }
    void save()
    {
        bool finished = false;
        coordinator.saveVisual([&] { finished = true; });
        ASSERT_TRUE(rig.settleUntil([&] { return finished; }));
    }
    VisualDocument openUserDocument(const std::string& name)
    {
        VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), name);
        // With the origin makeGenerated gives, a save would count the document as built-in and
        // write no file.
        document.origin = VisualDocumentOrigin::user;
        composition.openDocument(document);
        return document;
    }
};

} // namespace

TEST(AppCoordinatorSaving, TheRealLibraryOpensWithItsMediaRootAndCreatesBuiltInsOnce)
{
    TempDir home;
    size_t first = 0;
    {
        // The block destroys this rig before the second one opens the same folder, so the second
        // load has only the disk to go by.
        DiskRig disk(home / "Velorama");
        ASSERT_NE(disk.coordinator.visualRepository(), nullptr);
        EXPECT_EQ(disk.coordinator.visualRepository()->root(), home / "Velorama");
        EXPECT_EQ(disk.coordinator.settingsCategory.get(), SettingsCategory::experience);
        disk.load();
        EXPECT_EQ(disk.coordinator.libraryError.get(), std::nullopt);
        first = visualFiles(home / "Velorama");
        EXPECT_EQ(first, VisualSystemCatalog::descriptorsWithoutDocuments({}).size());
        EXPECT_EQ(disk.coordinator.libraryDocuments.get().size(), first);
    }
    DiskRig again(home / "Velorama");
    again.load();
    EXPECT_EQ(visualFiles(home / "Velorama"), first);
    EXPECT_EQ(again.coordinator.libraryDocuments.get().size(), first);
}

TEST(AppCoordinatorSaving, ABuiltInIsNotWrittenAndAUserDocumentIsSavedAndListed)
{
    TempDir home;
    DiskRig disk(home / "Velorama");
    disk.load();
    const size_t before = visualFiles(home / "Velorama");

    // Left unedited on purpose: the first edit of a built-in turns it into a user variation, which
    // a save does write.
    VisualDocument builtIn = VisualDocument::makeGenerated(VisualSystemID::bassReactor(), "Built in");
    disk.composition.openDocument(builtIn);
    disk.save();
    EXPECT_EQ(disk.coordinator.transientNotice.get(), std::optional<std::string>(AppCoordinator::kBuiltInPreserved));
    EXPECT_EQ(visualFiles(home / "Velorama"), before);

    // This copy predates the rename, so the check below takes only the id from it.
    const VisualDocument mine = disk.openUserDocument("Mine");
    disk.composition.updateDocument("Rename", [](VisualDocument& d) { d.name = "Mine, renamed"; });
    disk.save();
    EXPECT_EQ(visualFiles(home / "Velorama"), before + 1);
    EXPECT_EQ(disk.composition.saveState().kind, CompositionSaveState::Case::saved);
    EXPECT_FALSE(disk.composition.hasUnsavedChanges());
    const auto& listed = disk.coordinator.libraryDocuments.get();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const VisualDocument& d) { return d.id == mine.id && d.name == "Mine, renamed"; }));
}

TEST(AppCoordinatorSaving, AnEditMadeWhileSavingStaysUnsaved)
{
    TempDir home;
    DiskRig disk(home / "Velorama");
    disk.load();
    // The recovery clean-up fails, so the save ends without the reload that
    // would open the active world again, and what it left can be read.
    fs::create_directories(home / "Velorama" / "Recovery" / "Current Session.json" / "inside");
    disk.openUserDocument("Moving");
    disk.composition.updateDocument("Rename", [](VisualDocument& d) { d.name = "Before the save"; });
    bool finished = false;
    // Called directly because save() would pump until the end. Nothing pumps the main loop before
    // the next rename, so whatever the save posts there runs after that edit.
    disk.coordinator.saveVisual([&] { finished = true; });
    disk.composition.updateDocument("Rename", [](VisualDocument& d) { d.name = "During the save"; });
    ASSERT_TRUE(disk.rig.settleUntil([&] { return finished; }));
    EXPECT_TRUE(disk.composition.hasUnsavedChanges());
    EXPECT_EQ(disk.composition.document().name, "During the save");
}

TEST(AppCoordinatorSaving, AFailedRecoveryCleanUpFailsTheSave)
{
    TempDir home;
    DiskRig disk(home / "Velorama");
    disk.load();
    // A folder with something in it cannot be removed as if it were the recovery file.
    const fs::path recovery = home / "Velorama" / "Recovery" / "Current Session.json";
    // Made after the load, so only the save meets it.
    fs::create_directories(recovery / "inside");
    disk.openUserDocument("Stuck");
    disk.composition.updateDocument("Rename", [](VisualDocument& d) { d.name = "Stuck, renamed"; });
    // The callback runs for a failed save too, so the helper's own assertion still holds.
    disk.save();
    EXPECT_EQ(disk.composition.saveState().kind, CompositionSaveState::Case::failed);
    ASSERT_TRUE(disk.coordinator.libraryError.get().has_value());
    EXPECT_EQ(disk.composition.saveState().message, *disk.coordinator.libraryError.get());
}
