/*
 * Exercises the Craft side of the coordinator against real folders: draft autosave, saving,
 * publishing to the live output, and package import and export. Edits go through the Craft store,
 * while the repositories write on workers and report back through the main executor. Two kinds of
 * time are in play: the rig's manual clock drives the autosave delay, and real time passes while
 * the workers finish. A test therefore advances the clock to make a delay expire, then waits with
 * settleUntil for a result or with drainWorkers to show that nothing happened.
 */
#include "CoordinatorRig.h"

#include "composition/VisualThumbnail.h"
#include "craft/persistence/CraftArchive.h"
#include "craft/persistence/CraftDraftRepository.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/store/CraftStore.h"
#include "support/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velorama;
using namespace velorama::testing;

namespace fs = std::filesystem;

namespace {

// Needs XDG_DATA_HOME to be set, as a null result from getenv cannot be turned into a path. The
// tests here call it while a rig is alive.
fs::path craftDataFolder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Velorama" / "Craft"; }

void writeSolidPng(const fs::path& file, uint32_t width, uint32_t height, uint8_t red)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    // Steps over whole RGB triples and sets the first byte, leaving green and blue at 0.
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = red;
    ASSERT_TRUE(writePng(file, width, height, rgb));
}

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms do not throw, so a folder that is missing or unreadable gives an empty
    // list. The names are sorted because directory order is unspecified.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Rebuilds the rig's coordinator (after the test changed its folders), wired as the rig wires it.
void rebuildCoordinator(CoordinatorRig& rig)
{
    // The old coordinator is destroyed before the new one is built. Assigning straight over it
    // would leave two alive for a moment on the same session, output and runtime.
    rig.coordinator.reset();
    AppCoordinatorServices services;
    services.keyMonitors = &rig.keys;
    services.filePanels = &rig.panels;
    services.hostWindows = &rig.host;
    services.craftRuntime = &rig.craftRuntime;
    rig.coordinator = std::make_unique<AppCoordinator>(*rig.rig.session, &rig.output, rig.rig.audioDefaults,
                                                       std::move(services));
}

// Edits the open Craft document: one undoable change.
void renameCraft(CoordinatorRig& rig, const std::string& name)
{
    rig.coordinator->craftStore().send(craftIntent::Rename{name});
}

// Moves the manual clock on and runs whatever came due.
void advance(CoordinatorRig& rig, double seconds)
{
    // The order matters: the clock makes a delay expire, and settling then runs what that
    // released.
    rig.rig.clock.advance(seconds);
    rig.settle();
}

// Waits (bounded) for the repositories' workers to go quiet: runs the main
// loop for a moment without moving the manual clock.
void drainWorkers(CoordinatorRig& rig)
{
    // Measured in real time, because the workers do not follow the manual clock. It suits checks
    // that nothing was written, where there is no condition to wait for; where a result is
    // expected, settleUntil returns as soon as it appears.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        if (rig.rig.executor.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string heicPicture(int width, int height)
{
    // Every sample is 90, so the picture is a flat grey. The export test encodes the same size
    // twice and compares the bytes, so equal arguments must give equal output.
    return encodeThumbnailHeic(std::vector<uint8_t>(size_t(width) * height * 3, 90), width, height, 82);
}

// A package made by another library: the starter scene with two pictures.
struct ForeignPackage {
    // The member order matters. The media library and the repository take references to members
    // above them, so those must be built first, and destruction in reverse order keeps them valid
    // until the end.
    TempDir dir;
    MainExecutor main;
    CraftMediaLibrary media{main, dir / "Media"};
    CraftPackageRepository repository{main, media, dir / "Documents"};
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    fs::path package = dir / "travelling.vrama";

    ForeignPackage()
    {
        document.name = "Travelling";
        for (int i = 0; i < 2; ++i) {
            const auto source = dir / ("pic" + std::to_string(i) + ".png");
            // The two pictures differ in both size and colour: 6 by 5 with red 40, then 7 by 5
            // with red 80.
            writeSolidPng(source, 6 + i, 5, uint8_t(40 * (i + 1)));
            // The import copies the picture into this package's own media library, and the
            // returned asset is what the document refers to.
            document.media.push_back(media.importMediaAndWait(source, document.id).asset);
        }
        repository.exportPackageAndWait(document, package, std::nullopt);
    }

    // The package again with its craft.json changed by `edit`.
    fs::path edited(const std::function<void(Json&)>& edit)
    {
        const fs::path tree = dir / "tree";
        fs::create_directory(tree);
        extractCraftArchive(package, tree);
        // Only the envelope is changed. The rest of the tree is packed again as it was extracted,
        // so a refusal can be put down to the edit, and the original package stays as it is.
        Json envelope = Json::parse(readFile(tree / "craft.json"));
        edit(envelope);
        writeFile(tree / "craft.json", envelope.dump(2));
        const fs::path out = dir / "edited.vrama";
        writeCraftArchive(tree, out);
        return out;
    }
};

} // namespace

// --- Construction ---------------------------------------------------------------------

TEST(AppCoordinatorCraft, StartsOnTheParticleSceneWithEveryRepositoryInTheDataFolder)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    EXPECT_EQ(c.craftStore().document.get().name, CraftDocument::starter(CraftStarterTemplate::particleScene).name);
    ASSERT_TRUE(c.craftMediaLibrary() && c.craftRepository() && c.craftDraftRepository() && c.craftComponentRepository());
    EXPECT_EQ(c.craftMediaLibrary()->root(), craftDataFolder() / "Media");
    EXPECT_EQ(c.craftRepository()->documentsRoot(), craftDataFolder() / "Documents");
    EXPECT_TRUE(c.craftDocuments.get().empty());

    // The session's state reaches the store, which holds its own audition.
    PerformanceSessionState state = rig.rig.session->state();
    c.craftStore().isLiveListening.set(true);
    ASSERT_TRUE(rig.rig.session->realtimeStateSink);
    rig.rig.session->realtimeStateSink(state);
    // A coordinator gone leaves a sink that does nothing.
    auto sink = rig.rig.session->realtimeStateSink;
    // The sink was copied beforehand so that it can still be called once the coordinator is gone,
    // whatever the teardown does to the session's own member.
    rig.coordinator.reset();
    sink(state);
}

TEST(AppCoordinatorCraft, WithoutAMediaFolderThereIsNoPackageRepositoryAndNothingIsSavedOrDrafted)
{
    CoordinatorRig rig;
    // The media folder's place is taken by a file: the media library cannot be made.
    fs::remove_all(craftDataFolder() / "Media");
    // The rig's first coordinator was built with a working folder, so the blocked path takes
    // effect only with the rebuild that follows.
    writeFile(craftDataFolder() / "Media", "not a folder");
    rebuildCoordinator(rig);
    AppCoordinator& c = *rig.coordinator;
    EXPECT_EQ(c.craftMediaLibrary(), nullptr);
    EXPECT_EQ(c.craftRepository(), nullptr);
    ASSERT_NE(c.craftDraftRepository(), nullptr);
    ASSERT_NE(c.craftComponentRepository(), nullptr);

    renameCraft(rig, "Unsaved");
    // The draft repository does exist here, so it is the missing package repository that keeps
    // autosave from being scheduled.
    EXPECT_FALSE(c.craftAutosaveTask.has_value());
    // Two seconds is well past the 0.65 s autosave delay, so a scheduled draft would have been
    // due.
    advance(rig, 2.0);
    drainWorkers(rig);
    EXPECT_EQ(filesIn(c.craftDraftRepository()->root()), std::vector<std::string>{});

    c.saveCraftDocument();
    // Checked without settling: the failure has to be set within the call itself.
    EXPECT_EQ(c.craftStore().saveState.get(), CraftSaveState::failed("Craft storage is unavailable."));

    // Import and export say the package cannot be read or written.
    ForeignPackage foreign;
    // The package is valid and comes from a repository of its own, so the error below is down to
    // this coordinator having none.
    c.openVisualFile(foreign.package.string());
    rig.settle();
    EXPECT_EQ(c.libraryError.get(), "The Craft package could not be read or written.");
    // Cleared so that the export check cannot pass on the message left by the import.
    c.libraryError.set(std::nullopt);
    c.presentExportPanel();
    rig.panels.choose({foreign.dir / "out.vrama"});
    rig.settle();
    EXPECT_EQ(c.libraryError.get(), "The Craft package could not be read or written.");
    EXPECT_FALSE(fs::exists(foreign.dir / "out.vrama"));
}

// --- Draft autosave --------------------------------------------------------------------

TEST(AppCoordinatorCraft, ABurstOfEditsWritesOneDraftAfterTheLastEditPauses)
{
    struct Burst {
        int edits;
        double spacing;
    };
    // Both bursts tell a restarted delay from one counted from the first edit. Twenty edits at 0.1
    // s last 2.0 s, so an unrestarted delay would expire within the burst. Three edits at 0.2 s
    // last 0.6 s, and it would expire in the wait that follows.
    for (const Burst burst : {Burst{20, 0.1}, Burst{3, 0.2}}) {
        SCOPED_TRACE(burst.edits);
        CoordinatorRig rig;
        AppCoordinator& c = *rig.coordinator;
        const fs::path folder = c.craftDraftRepository()->draftFolder(c.craftStore().document.get().id);
        for (int i = 0; i < burst.edits; ++i) {
            renameCraft(rig, "Edit " + std::to_string(i));
            advance(rig, burst.spacing);
        }
        drainWorkers(rig);
        EXPECT_FALSE(fs::exists(folder)) << "nothing is written within the burst";
        // 0.65 s after the last edit.
        advance(rig, 0.64 - burst.spacing);
        // The loop already waited one spacing after its last edit, so subtracting it brings the
        // total to exactly 0.64 s, for example 0.1 + 0.54. That is just short of the delay.
        drainWorkers(rig);
        EXPECT_FALSE(fs::exists(folder));
        // This makes 0.66 s since the last edit, just past the delay.
        advance(rig, 0.02);
        ASSERT_TRUE(rig.settleUntil([&] { return c.craftVersions.get().size() == 1; }));
        const auto files = filesIn(folder);
        ASSERT_EQ(files.size(), 2u) << "current.json and one version";
        // The version carries the name from the last edit, so the draft is taken when the delay
        // ends and not when the burst begins.
        EXPECT_EQ(c.craftVersions.get().front().name, "Edit " + std::to_string(burst.edits - 1));
        EXPECT_NE(readFile(folder / "current.json").find("Edit " + std::to_string(burst.edits - 1)), std::string::npos);
    }
}

TEST(AppCoordinatorCraft, ACoordinatorReleasedDuringTheDelayWritesNothing)
{
    CoordinatorRig rig;
    // The path is worked out now because the repository cannot be asked for it once the
    // coordinator is reset.
    const fs::path folder =
        rig.coordinator->craftDraftRepository()->draftFolder(rig.coordinator->craftStore().document.get().id);
    renameCraft(rig, "Left behind");
    advance(rig, 0.3);
    rig.coordinator.reset();
    // That is 1.3 s after the edit in all, twice the delay, so a timer that survived the
    // coordinator would have fired.
    advance(rig, 1.0);
    drainWorkers(rig);
    EXPECT_FALSE(fs::exists(folder));
}

TEST(AppCoordinatorCraft, ShutdownWritesThePendingDraftAndStopsTheStore)
{
    CoordinatorRig rig;
    rig.rig.startAndPerform();
    rig.settle();
    AppCoordinator& c = *rig.coordinator;
    CraftStore& store = c.craftStore();
    const fs::path folder = c.craftDraftRepository()->draftFolder(store.document.get().id);
    // Playback and activity are switched on so that the shutdown has something to stop.
    store.setPlaying(true);
    store.isActive.set(true);
    renameCraft(rig, "Last edit");
    // Only 0.1 s of the 0.65 s delay has passed, so the draft on disk at the end must come from
    // the shutdown and not from the timer.
    advance(rig, 0.1);

    bool done = false;
    c.prepareForTermination([&] { done = true; });
    // The delayed save is dropped at once, before the final write has been waited for, so the two
    // cannot both write.
    EXPECT_FALSE(c.craftAutosaveTask.has_value());
    ASSERT_TRUE(rig.settleUntil([&] { return done; }));
    EXPECT_NE(readFile(folder / "current.json").find("Last edit"), std::string::npos);
    EXPECT_FALSE(store.isActive.get());
    EXPECT_FALSE(store.isPlaying.get());
    EXPECT_FALSE(store.hasPlaybackTask());
    EXPECT_TRUE(rig.rig.session->state().phase.is(PerformanceSessionPhase::Case::idle));
}

// --- Saving ---------------------------------------------------------------------------------

TEST(AppCoordinatorCraft, ASaveStoresTheDocumentAndThumbnailClearsTheDraftAndListsIt)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    CraftStore& store = c.craftStore();
    std::vector<std::pair<int, int>> sizes;
    // The picture is 96 by 54 although 960 by 540 is asked for. The thumbnail file must hold the
    // renderer's bytes as they were returned.
    const std::string picture = heicPicture(96, 54);
    rig.craftThumbnails = [&](const CraftDocument&, const std::map<Uuid, std::string>&, int width, int height) {
        sizes.emplace_back(width, height);
        return picture;
    };
    const Uuid id = store.document.get().id;
    const fs::path drafts = c.craftDraftRepository()->draftFolder(id);
    renameCraft(rig, "Night Drive");
    // Goes past the 0.65 s delay, so there is a draft on disk for the save to clear.
    advance(rig, 0.7);
    ASSERT_TRUE(rig.settleUntil([&] { return fs::exists(drafts / "current.json"); }));

    bool saved = false;
    c.saveCraftDocument([&] { saved = true; });
    // The state changes within the call, before a worker has reported back.
    EXPECT_EQ(store.saveState.get(), CraftSaveState::saving());
    renameCraft(rig, "Night Drive II");  // while it saves
    ASSERT_TRUE(rig.settleUntil([&] { return saved; }));

    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{960, 540}}));
    EXPECT_EQ(store.saveState.get(), CraftSaveState::saved());
    EXPECT_FALSE(fs::exists(drafts / "current.json"));
    // Clearing the draft removes current.json, while the version written with it stays listed.
    ASSERT_EQ(c.craftVersions.get().size(), 1u);
    EXPECT_EQ(c.craftRecoveryDocument.get(), std::nullopt);
    ASSERT_EQ(c.craftDocuments.get().size(), 1u);
    // The save stores the document as it was when asked, so the library lists Night Drive. The
    // notice takes the name the store holds when the save ends, which is Night Drive II.
    EXPECT_EQ(c.craftDocuments.get()[0].name, "Night Drive");
    const fs::path thumbnail = c.craftRepository()->thumbnailFile(id);
    EXPECT_EQ(c.craftThumbnailURLs.get(), (std::map<Uuid, fs::path>{{id, thumbnail}}));
    EXPECT_EQ(readFile(thumbnail), picture);
    EXPECT_EQ(rig.craftRuntime.orderedIDs.get(), std::vector<Uuid>{id});
    EXPECT_EQ(c.transientNotice.get(), "Saved Night Drive II");
}

TEST(AppCoordinatorCraft, AFailingThumbnailStillSavesAndARefusedSaveIsReported)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    CraftStore& store = c.craftStore();
    // No renderer: it throws.
    bool saved = false;
    // The thumbnail is optional: when drawing it fails, the document is saved without one and no
    // thumbnail is listed.
    c.saveCraftDocument([&] { saved = true; });
    ASSERT_TRUE(rig.settleUntil([&] { return saved; }));
    EXPECT_EQ(store.saveState.get(), CraftSaveState::saved());
    EXPECT_EQ(c.craftDocuments.get().size(), 1u);
    EXPECT_TRUE(c.craftThumbnailURLs.get().empty());
    EXPECT_EQ(c.transientNotice.get(), "Saved " + store.document.get().name);

    // The Documents folder is no longer a folder: nothing can be written there.
    const fs::path documents = c.craftRepository()->documentsRoot();
    fs::remove_all(documents);
    writeFile(documents, "not a folder");
    saved = false;
    // The callback reports that the save has finished, not that it worked, so it runs for the
    // refused save too and the outcome is read from saveState.
    c.saveCraftDocument([&] { saved = true; });
    ASSERT_TRUE(rig.settleUntil([&] { return saved; }));
    EXPECT_EQ(store.saveState.get().kind, CraftSaveState::Kind::failed);
    EXPECT_FALSE(store.saveState.get().message.empty());
    EXPECT_EQ(c.transientNotice.get(), "Couldn\u2019t save Craft: " + store.saveState.get().message);
}

// --- The library and the live output --------------------------------------------------------

TEST(AppCoordinatorCraft, AReloadPublishesEveryDocumentWhoseMediaStayInTheMediaFolder)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    CraftPackageRepository& repository = *c.craftRepository();
    // Waits for the callback of a reload, which comes after a failed listing as well; the last
    // reload in this test depends on that.
    const auto reload = [&] {
        bool finished = false;
        c.reloadCraftLibrary([&] { finished = true; });
        return rig.settleUntil([&] { return finished; });
    };

    // An empty library publishes an empty set, replacing what was there.
    rig.craftRuntime.publish(std::vector<CraftLiveRuntime::Snapshot>{
        {CraftDocument::starter(CraftStarterTemplate::blank), {}, {}, 0}});
    ASSERT_TRUE(reload());
    EXPECT_TRUE(rig.craftRuntime.orderedIDs.get().empty());

    CraftDocument plain = CraftDocument::starter(CraftStarterTemplate::particleScene);
    plain.name = "Plain";
    // The three dates step down by 100 s, from plain to pictured to escaping, and the published
    // order expected below is newest first.
    plain.modifiedAt = CraftDate{std::chrono::seconds{1772396300}};
    CraftDocument pictured = CraftDocument::starter(CraftStarterTemplate::fluidScene);
    pictured.name = "Pictured";
    pictured.modifiedAt = CraftDate{std::chrono::seconds{1772396200}};
    const TempDir outside;
    writeSolidPng(outside / "red.png", 8, 4, 200);
    pictured.media.push_back(c.craftMediaLibrary()->importMediaAndWait(outside / "red.png", pictured.id).asset);
    CraftDocument escaping = CraftDocument::starter(CraftStarterTemplate::blank);
    escaping.name = "Escaping";
    escaping.modifiedAt = CraftDate{std::chrono::seconds{1772396100}};
    CraftMediaAsset outsideAsset = pictured.media[0];
    outsideAsset.id = Uuid::random();
    // Resolved against the media root this becomes ../escape.png: owner and the first step up
    // cancel out, and the second leaves the folder.
    outsideAsset.relativePath = "owner/../../escape.png";
    escaping.media.push_back(outsideAsset);
    repository.saveAndWait(plain, std::string("thumb"));
    repository.saveAndWait(pictured, std::nullopt);
    repository.saveAndWait(escaping, std::nullopt);

    ASSERT_TRUE(reload());
    // The escaping document is still listed in the workspace. It is held back from the live output
    // alone, so three are listed and two are published.
    ASSERT_EQ(c.craftDocuments.get().size(), 3u);
    EXPECT_EQ(rig.craftRuntime.orderedIDs.get(), (std::vector<Uuid>{plain.id, pictured.id}));
    const auto plainSnapshot = rig.craftRuntime.catalog.get().at(plain.id);
    EXPECT_TRUE(plainSnapshot->mediaURLs.empty());
    // Exact equality works because the manual clock does not move while the reload runs.
    EXPECT_EQ(plainSnapshot->publishedAt, rig.rig.clock.now());
    const auto picturedSnapshot = rig.craftRuntime.catalog.get().at(pictured.id);
    ASSERT_EQ(picturedSnapshot->mediaURLs.size(), 1u);
    // The expected path is normalised because the published paths are, and comparing paths goes
    // element by element.
    EXPECT_EQ(picturedSnapshot->mediaURLs.at(pictured.media[0].id),
              (c.craftMediaLibrary()->root() / pictured.media[0].relativePath).lexically_normal());
    EXPECT_EQ(c.craftThumbnailURLs.get(), (std::map<Uuid, fs::path>{{plain.id, repository.thumbnailFile(plain.id)}}));

    // A thumbnail deleted on disk is dropped at the next reload.
    fs::remove(repository.thumbnailFile(plain.id));
    ASSERT_TRUE(reload());
    EXPECT_TRUE(c.craftThumbnailURLs.get().empty());

    // Two reloads at once: only the newer one publishes.
    int publications = 0;
    // Counts changes of the whole catalog. Both callbacks must still run, so that a caller of the
    // overtaken reload is not left waiting.
    auto watch = rig.craftRuntime.catalog.observe([&](const auto&) { ++publications; });
    bool first = false, second = false;
    c.reloadCraftLibrary([&] { first = true; });
    c.reloadCraftLibrary([&] { second = true; });
    ASSERT_TRUE(rig.settleUntil([&] { return first && second; }));
    EXPECT_EQ(publications, 1);

    // A library that cannot be listed keeps its lists and says why.
    c.libraryError.set(std::nullopt);
    fs::remove_all(repository.documentsRoot());
    writeFile(repository.documentsRoot(), "not a folder");
    ASSERT_TRUE(reload());
    ASSERT_TRUE(c.libraryError.get());
    // Finding the prefix at position 0 means the message starts with it. The rest is the system's
    // own wording, so it is not compared.
    EXPECT_EQ(c.libraryError.get()->rfind("Craft library could not be loaded: ", 0), 0u) << *c.libraryError.get();
    EXPECT_EQ(c.craftDocuments.get().size(), 3u);
    EXPECT_EQ(rig.craftRuntime.orderedIDs.get().size(), 2u);
}

// --- Packages ---------------------------------------------------------------------------------

TEST(AppCoordinatorCraft, OpeningAPackageImportsItIntoTheCraftWorkspace)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    ForeignPackage foreign;
    c.openVisualFile(foreign.package.string());
    // The notice is taken as the end of the import. Everything below is checked without more
    // waiting, so the workspace, the media and the published list must be in place by then.
    ASSERT_TRUE(rig.settleUntil([&] { return c.transientNotice.get().has_value(); }));
    EXPECT_EQ(c.transientNotice.get(), "Imported Travelling");
    EXPECT_EQ(c.libraryError.get(), std::nullopt);
    EXPECT_EQ(c.selectedWorkspace.get(), WorkspaceKind::craft);
    const CraftStore& store = c.craftStore();
    EXPECT_EQ(store.document.get().id, foreign.document.id);
    const auto& media = store.mediaURLs.get();
    ASSERT_EQ(media.size(), 2u);
    for (const auto& asset : foreign.document.media) {
        ASSERT_TRUE(media.count(asset.id));
        // Asset ids and relative paths survive the move between libraries; just the root in front
        // of them changes to this coordinator's media folder.
        EXPECT_EQ(fs::path(media.at(asset.id)), c.craftMediaLibrary()->root() / asset.relativePath);
        EXPECT_TRUE(fs::is_regular_file(media.at(asset.id)));
    }
    ASSERT_EQ(c.craftDocuments.get().size(), 1u);
    EXPECT_EQ(rig.craftRuntime.orderedIDs.get(), std::vector<Uuid>{foreign.document.id});
}

TEST(AppCoordinatorCraft, OnlyLocalVramaFilesAreImportedAndAnUnsafePackageChangesNothing)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    const std::string starterName = c.craftStore().document.get().name;
    // In turn these are a remote address, another extension, a name with no extension, and a name
    // where vrama is not the last extension.
    for (const std::string url : {"https://x/a.vrama", "a.zip", "/tmp/vrama", "file:///tmp/a.vrama.zip"}) {
        c.openVisualFile(url);
        rig.settle();
        EXPECT_EQ(c.libraryError.get(), std::nullopt) << url;
    }

    ForeignPackage foreign;
    // The path would leave the media folder by one level. The import has to be refused as a whole,
    // so the workspace, the open document and the notice are all checked for being unchanged.
    const fs::path hostile = foreign.edited([](Json& envelope) {
        envelope["document"]["media"][0]["relativePath"] = "../escape.png";
    });
    c.openVisualFile("file://" + hostile.string());
    ASSERT_TRUE(rig.settleUntil([&] { return c.libraryError.get().has_value(); }));
    EXPECT_EQ(c.libraryError.get(), "The package contains an unsafe media path: ../escape.png");
    EXPECT_EQ(c.selectedWorkspace.get(), WorkspaceKind::live);
    EXPECT_EQ(c.craftStore().document.get().name, starterName);
    EXPECT_EQ(c.transientNotice.get(), std::nullopt);
}

TEST(AppCoordinatorCraft, ExportWritesTheDocumentAsItWasWhenAsked)
{
    CoordinatorRig rig;
    AppCoordinator& c = *rig.coordinator;
    const TempDir out;
    renameCraft(rig, "Night Drive");
    // Kept because the store's document is renamed later, while the exported id must match this
    // one.
    const CraftDocument asked = c.craftStore().document.get();

    // Cancelled: nothing written, nothing said.
    c.presentExportPanel();
    ASSERT_EQ(rig.panels.requests.size(), 1u);
    const FilePanelRequest& request = rig.panels.requests[0];
    EXPECT_EQ(request.title, "Export Velorama Visual");
    EXPECT_EQ(request.prompt, "Export");
    EXPECT_TRUE(request.isSave);
    EXPECT_EQ(request.suggestedName, "Night Drive.vrama");
    EXPECT_EQ(request.allowedContentTypes, std::vector<std::string>{kCraftPackageContentType});
    // The host is told that a panel is up for as long as it is open, and a cancel must take that
    // back just as a choice does.
    EXPECT_TRUE(rig.host.userPanelPresented);
    rig.panels.cancel();
    // An export started by mistake would write on a worker, so real time has to pass before the
    // folder is checked.
    drainWorkers(rig);
    EXPECT_FALSE(rig.host.userPanelPresented);
    EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{});
    EXPECT_EQ(c.transientNotice.get(), std::nullopt);
    EXPECT_EQ(c.libraryError.get(), std::nullopt);

    // Chosen: the document of the moment of the command, whatever came after.
    int renders = 0;
    rig.craftThumbnails = [&](const CraftDocument&, const std::map<Uuid, std::string>&, int, int) {
        ++renders;
        return heicPicture(32, 18);
    };
    c.presentExportPanel();
    renameCraft(rig, "Changed After");
    // The rename falls between the command and the choice. The file and the notice must both say
    // Night Drive, so the document is captured when the panel is presented.
    rig.panels.choose({out / "Night Drive.vrama"});
    ASSERT_TRUE(rig.settleUntil([&] { return c.transientNotice.get().has_value(); }));
    EXPECT_EQ(c.transientNotice.get(), "Exported Night Drive");
    EXPECT_EQ(renders, 1);
    const TempDir tree;
    extractCraftArchive(out / "Night Drive.vrama", tree.path());
    const auto envelope = CraftPackageRepository::decodeEnvelope(readFile(tree / "craft.json"));
    EXPECT_EQ(envelope.document.name, "Night Drive");
    EXPECT_EQ(envelope.document.id, asked.id);
    EXPECT_EQ(readFile(tree / "Thumbnail" / "preview.heic"), heicPicture(32, 18));

    // A refused export says why.
    c.presentExportPanel();
    // The parent folder does not exist, and the export must report that instead of creating it.
    rig.panels.choose({out / "no such folder" / "x.vrama"});
    ASSERT_TRUE(rig.settleUntil([&] { return c.libraryError.get().has_value(); }));
}
