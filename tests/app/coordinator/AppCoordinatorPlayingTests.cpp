/*
 * Follows what playing a look, choosing a world, editing or resetting does to the composition, the
 * active world, the presets and the workspace. A played look becomes the preset of its world, and
 * choosing that world later brings it back; a built-in leaves no such record. Where neither a
 * preset nor a library document exists, a new document is generated. Tests note the state first
 * and compare it afterwards, as much to show what must stay untouched as what must change.
 */
#include "CoordinatorRig.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// Gives the first world in catalog order that differs from the one passed in. If the catalog held
// a single world it would return that same one, and the tests that need a real switch would lose
// their meaning.
VisualSystemID otherWorld(const VisualSystemID& world)
{
    for (const auto& id : VisualSystemCatalog::order())
        if (id != world) return id;
    return world;
}

} // namespace

TEST(AppCoordinatorPlaying, RetiredLookIsOnlySelectedWithItsNotice)
{
    CoordinatorRig rig;
    auto& session = *rig.rig.session;
    // A copy, so a change to the live composition would show in the comparison below.
    const VisualDocument before = session.compositionController().document();
    const auto activeBefore = session.state().activeVisualSystemID;
    // Starts away from the live workspace, because a look that plays switches there and one that
    // cannot play must not.
    rig.coordinator->selectedWorkspace.set(WorkspaceKind::library);

    const VisualDocument retired = makeLook("Old Friend", VisualSystemID("retiredWorld"));
    rig.coordinator->playDocument(retired);
    // The look is still selected, so the user can see it in the library although nothing starts
    // playing.
    EXPECT_EQ(rig.coordinator->selectedVisualID.get(), retired.id);
    EXPECT_EQ(rig.coordinator->transientNotice.get(),
              "Old Friend is preserved from a retired visual and cannot play in this build.");
    EXPECT_EQ(session.compositionController().document(), before);
    EXPECT_EQ(session.state().activeVisualSystemID, activeBefore);
    EXPECT_TRUE(rig.rig.liveSet->selectedPresetIDs.get().empty());
    EXPECT_EQ(rig.coordinator->selectedWorkspace.get(), WorkspaceKind::library);
}

TEST(AppCoordinatorPlaying, SavedLookBecomesItsWorldsPresetAndPlaysAgainOnSelection)
{
    CoordinatorRig rig;
    auto& session = *rig.rig.session;
    // Chosen to differ from the active world, so that playing the look has to switch worlds.
    const auto world = otherWorld(session.state().activeVisualSystemID);
    VisualDocument look = makeLook("Warm", world);
    rig.library->stored.push_back(look);
    rig.load();
    rig.coordinator->selectedWorkspace.set(WorkspaceKind::library);

    rig.coordinator->playDocument(look);
    EXPECT_EQ(rig.rig.liveSet->selectedPresetID(world), look.id);
    EXPECT_EQ(session.liveSetPresetParameters().at(world),
              VisualSystemCatalog::resolvedParameters(world, look.layers.front().visualParameters));
    EXPECT_EQ(session.compositionController().document(), look);
    EXPECT_EQ(session.state().activeVisualSystemID, world);
    EXPECT_EQ(rig.coordinator->selectedVisualID.get(), look.id);
    EXPECT_EQ(rig.coordinator->selectedWorkspace.get(), WorkspaceKind::live);

    // The world must be left before it can be chosen again, otherwise the second selection might
    // change nothing. Coming back has to find the preset, not a built-in.
    rig.coordinator->selectWorld(session.state().activeVisualSystemID == world ? otherWorld(world) : world);
    rig.coordinator->selectWorld(world);
    EXPECT_EQ(session.compositionController().document().id, look.id);
}

TEST(AppCoordinatorPlaying, BuiltInDocumentsRecordNoPreset)
{
    CoordinatorRig rig;
    rig.load();
    const auto world = otherWorld(rig.rig.session->state().activeVisualSystemID);
    const VisualDocument builtIn = rig.coordinator->builtInDocumentForWorld(world);
    ASSERT_EQ(builtIn.origin, VisualDocumentOrigin::builtIn);
    rig.coordinator->selectWorld(world);
    // Matching ids show that the document from the loaded library was used; a newly generated one
    // would not be the same document.
    EXPECT_EQ(rig.rig.session->compositionController().document().id, builtIn.id);
    EXPECT_EQ(rig.rig.liveSet->selectedPresetID(world), std::nullopt);
    EXPECT_EQ(rig.coordinator->transientNotice.get(), std::nullopt);
}

TEST(AppCoordinatorPlaying, DocumentResolutionFallsBackToNewGeneratedDocuments)
{
    CoordinatorRig rig;
    const auto world = VisualSystemID::geometry();
    const auto unknown = VisualSystemID("retiredWorld");
    // A world the catalog does not know still yields a document, under a general name.
    EXPECT_EQ(rig.coordinator->builtInDocumentForWorld(unknown).name, "Production Visual");
    EXPECT_EQ(rig.coordinator->libraryDocumentForWorld(world), std::nullopt);

    const auto& descriptor = *VisualSystemCatalog::descriptor(world);
    const VisualDocument early = makeLook("Earlier", world, 1);
    const VisualDocument named = makeLook(descriptor.displayName, world, 2);
    rig.coordinator->libraryDocuments.set({early, named});
    // The look titled like the world wins although it comes second in the list, so the first match
    // for the world is not simply taken.
    EXPECT_EQ(rig.coordinator->libraryDocumentForWorld(world)->id, named.id);

    const std::string key = VisualSystemCatalog::parameterDescriptors(world).front().id;
    auto manual = rig.rig.session->manualVisualParameters();
    manual[key] = 0.77;
    rig.rig.session->setManualVisualParameters(manual);
    const VisualDocument live = rig.coordinator->makeLiveDocumentForWorld(world);
    EXPECT_DOUBLE_EQ(live.layers.front().visualParameters.at(key), 0.77);
    // The live document carries a value for each parameter the world describes, not just the one
    // changed here.
    EXPECT_EQ(live.layers.front().visualParameters.size(), VisualSystemCatalog::parameterDescriptors(world).size());
}

TEST(AppCoordinatorPlaying, LoadingTheWorldTheCompositionShowsChangesNothing)
{
    CoordinatorRig rig;
    auto& composition = rig.rig.session->compositionController();
    const auto world = *AppCoordinator::primaryVisualSystemID(composition.document());
    const VisualDocument before = composition.document();
    const auto active = rig.rig.session->state().activeVisualSystemID;
    int selections = 0;
    // Observing does not report the current value, so the count stays at zero unless the selection
    // is set again, even to the same document.
    auto watch = rig.coordinator->selectedVisualID.observe([&](const auto&) { ++selections; });
    rig.coordinator->loadCompositionForVisualSystem(world);
    EXPECT_EQ(composition.document(), before);
    EXPECT_EQ(selections, 0);

    // Another world without preset or library document: a fresh document, saved.
    const auto other = otherWorld(world);
    // Nothing has been loaded into this library, so the coordinator has to generate the document.
    // It counts as saved from the start, as there are no edits to lose.
    rig.coordinator->loadCompositionForVisualSystem(other);
    EXPECT_EQ(AppCoordinator::primaryVisualSystemID(composition.document()), other);
    EXPECT_EQ(composition.saveState().kind, CompositionSaveState::Case::saved);
    EXPECT_EQ(rig.coordinator->selectedVisualID.get(), composition.document().id);
    EXPECT_EQ(rig.rig.session->state().activeVisualSystemID, active) << "the active world is not changed";
}

TEST(AppCoordinatorPlaying, EditingInAutomaticModeHoldsTheShowOnceWithItsNotice)
{
    CoordinatorRig rig;
    auto& session = *rig.rig.session;
    session.setAutoModeEnabled(true);
    // The coordinator's decision follows the published interface, which lags behind the session's
    // state until it is published.
    session.publishInterface(true);
    ASSERT_TRUE(session.interface().autoModeEnabled.get());
    const auto world = session.interface().activeVisualSystemID.get();

    int notices = 0;
    auto watch = rig.coordinator->transientNotice.observe([&](const auto&) { ++notices; });
    rig.coordinator->beginEditingActiveVisual();
    // Publishes that automatic mode is now off, so the second call finds nothing to hold and stays
    // silent.
    session.publishInterface(true);
    rig.coordinator->beginEditingActiveVisual();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(rig.coordinator->transientNotice.get(),
              "Hold · keeping " + VisualSystemCatalog::descriptor(world)->displayName + " live while editing");
    EXPECT_FALSE(session.interface().autoModeEnabled.get());
    EXPECT_FALSE(session.state().autoModeEnabled);
}

TEST(AppCoordinatorPlaying, ResettingAnInactiveWorldOnlyClearsItsPreset)
{
    CoordinatorRig rig;
    auto& session = *rig.rig.session;
    const auto world = otherWorld(session.state().activeVisualSystemID);
    const VisualDocument look = makeLook("Warm", world);
    // Records the preset through the session directly, without playing the look, so the world
    // stays inactive.
    session.applyPreset(look.id, look.layers.front().visualParameters, world, false);
    // Taken after the preset is applied, so the comparison at the end measures the reset alone.
    const VisualDocument before = session.compositionController().document();

    rig.coordinator->resetWorldToBuiltIn(world);
    EXPECT_EQ(rig.rig.liveSet->selectedPresetID(world), std::nullopt);
    EXPECT_FALSE(session.liveSetPresetParameters().contains(world));
    // The composition belongs to the active world, so clearing the preset of another world must
    // not replace it.
    EXPECT_EQ(session.compositionController().document(), before);
}
