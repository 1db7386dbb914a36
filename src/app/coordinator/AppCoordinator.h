#pragma once

// The application's one long-lived controller. It owns the visual library
// handle and the interface state several windows share (workspace, library
// lists, notices and errors, audience output flags), wires the performance
// session, the composition and the audience output together, starts a
// performance, plays worlds and saved looks, answers the performance keys and
// shuts everything down in order.
//
// Main thread only. Work that waits (the library's serialised worker, the
// session's start and stop) continues in completions on the main thread; every
// completion and callback the coordinator installs holds it weakly and does
// nothing once it is gone. Observed properties notify only on a real change.
//
// It also owns the Craft editing store, always there, and the Craft media
// library and repositories, each absent when its folder could not be made (the
// steps that need one are then skipped or report the storage unavailable). It
// saves the open Craft document, autosaves its draft after each burst of
// edits, imports and exports Craft packages and publishes the saved Craft
// documents to the live output. Without an audience window (or screens to put
// it on) there is no audience display choice.

#include "app/coordinator/KeyMonitorRegistry.h"
#include "app/coordinator/SettingsCategory.h"
#include "app/coordinator/WorkspaceKind.h"
#include "output/AudienceDisplay.h"
#include "output/AudienceOutputWindow.h"
#include "composition/VisualRepository.h"
#include "craft/model/CraftDocument.h"
#include "craft/persistence/CraftComponent.h"
#include "model/catalog/VisualBank.h"
#include "model/catalog/VisualDocument.h"
#include "platform/DefaultsStore.h"
#include "platform/FilePanel.h"
#include "platform/EnvironmentSwitch.h"
#include "platform/Observable.h"
#include "platform/WhileAlive.h"
#include "platform/Uuid.h"

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velorama {

class CraftComponentRepository;
class CraftDraftRepository;
class CraftExternalControlInput;
class CraftLiveRuntime;
class CraftMediaLibrary;
class CraftPackageRepository;
class CraftStore;
class SerialQueue;
class MediaInspector;
class VisualSystemsPreparation;
struct HostWindowState;
namespace ui {
class AlertPresenter;
}
class DirectAnalytics;
class DirectPreferences;
class DirectWorkspace;
class PerformanceSession;
class ProfessionalOutputController;

// The outcome of opening the visual library: a repository, or the reason it
// could not be opened.
struct VisualRepositoryOpening {
    std::unique_ptr<VisualRepository> repository;
    std::string failure;
};

// Work the coordinator keeps in a slot: it can be cancelled and awaited.
struct CancellableTask {
    std::function<void()> cancel;
    std::function<void(std::function<void()>)> whenFinished;
    // For work that must not be lost at shutdown: does it at once instead of
    // being cancelled. None means the shutdown cancels it.
    std::function<void()> runNow;
};

struct AppCoordinatorServices {
    // Opens the library at its default location and hands the outcome to its
    // argument on the main thread, at once or later (the coordinator does not
    // wait: it starts with an empty list); without one there is no library.
    std::function<void(std::function<void(VisualRepositoryOpening)>)> openVisualRepository;
    // Where the performance keys are monitored; none means no key monitor.
    KeyMonitorRegistry* keyMonitors = nullptr;
    // The displays the audience output can go to; none means no audience display choice.
    ScreenProvider* screens = nullptr;
    // Under a test host the key monitor is not installed by a start.
    bool isRunningUnitTests = environmentSwitch("VELORAMA_TEST_HOST");
    // Handed to the workspace for its output workload settings; none means
    // the workspace has no performance controller.
    ProfessionalOutputController* outputController = nullptr;
    // Where the workspace sends its usage signals; none means the shared instance.
    DirectAnalytics* analytics = nullptr;
    // Where the workspace's preferences document lives; none means the default folder.
    std::optional<std::filesystem::path> preferencesFolder;
    // The open panels of the media commands; none means no panel opens.
    FilePanelService* filePanels = nullptr;
    // The name and confirmation alerts of the Custom Visual commands; none
    // means no alert opens.
    ui::AlertPresenter* alerts = nullptr;
    // Told while a file panel is open, so the preview surfaces pause.
    HostWindowState* hostWindows = nullptr;
    // Draws a Craft document offscreen at the given size, with its media
    // (asset id -> file), and hands the picture as HEIC bytes, or none when
    // it could not, to `done` on the main thread (possibly within the call).
    // None means saves and exports go without a thumbnail.
    std::function<void(const CraftDocument&, const std::map<Uuid, std::string>& mediaURLs, int width, int height,
                       std::function<void(std::optional<std::string> heic)> done)>
        renderCraftThumbnail;
    // Where saved Craft documents are published for the output; none means the shared runtime.
    CraftLiveRuntime* craftRuntime = nullptr;
};

// A point on the editor's canvas as fractions of its size, each 0…1.
struct NormalizedCanvasPoint {
    double x = 0.5;
    double y = 0.5;
};

class AppCoordinator {
public:
    using Done = std::function<void()>;

    static constexpr const char* kLibraryUnavailable = "The visual library is unavailable.";
    static constexpr const char* kLibraryOpenFailurePrefix = "The visual library could not be opened: ";
    static constexpr const char* kBuiltInPreserved = "Built-in visuals are preserved until you make a variation";
    static constexpr const char* kCraftArchiveFailure = "The Craft package could not be read or written.";
    static constexpr const char* kCraftStorageUnavailable = "Craft storage is unavailable.";
    static constexpr double kCraftAutosaveDelay = 0.65;
    static constexpr int kCraftThumbnailWidth = 960;
    static constexpr int kCraftThumbnailHeight = 540;

    // Built on the main thread; never fails: what cannot be opened stays absent.
    // The audience window is optional; given one, it reports its presentation here.
    AppCoordinator(PerformanceSession& session, AudienceOutputWindow* audienceWindow, DefaultsStore& defaults,
                   AppCoordinatorServices services = {});
    ~AppCoordinator();
    AppCoordinator(const AppCoordinator&) = delete;
    AppCoordinator& operator=(const AppCoordinator&) = delete;

    PerformanceSession& session() { return session_; }
    VisualRepository* visualRepository() { return visualRepository_.get(); }
    CraftStore& craftStore() { return *craftStore_; }
    CraftMediaLibrary* craftMediaLibrary() { return craftMediaLibrary_.get(); }
    CraftPackageRepository* craftRepository() { return craftRepository_.get(); }
    CraftDraftRepository* craftDraftRepository() { return craftDraftRepository_.get(); }
    CraftComponentRepository* craftComponentRepository() { return craftComponentRepository_.get(); }
    // The audience display choice and its output flags; none without an audience window.
    AudienceDisplay* audienceDisplay() { return audienceDisplay_.get(); }
    // Built on the first read, after the preferences store it owns; kept for
    // the coordinator's life.
    DirectWorkspace& directWorkspace();
    // Waits, at most `timeoutSeconds`, until the preferences' newest save is on
    // disk; true at once when the workspace was never built. For the tear-down,
    // which must not depend on the shutdown having run.
    bool flushPreferences(double timeoutSeconds = 5.0);

    // --- Observed state ---------------------------------------------------------
    Observable<WorkspaceKind> selectedWorkspace{WorkspaceKind::live};
    Observable<SettingsCategory> settingsCategory{SettingsCategory::experience};
    Observable<bool> showThermalProtection{false};
    Observable<bool> isInspectorPresented{false};
    Observable<bool> isPerformanceLayout{false};
    Observable<std::optional<Uuid>> selectedVisualID;
    Observable<std::string> searchText;
    Observable<std::vector<VisualDocument>> libraryDocuments;
    Observable<std::vector<VisualBank>> libraryBanks;
    Observable<std::optional<Uuid>> selectedBankID;
    Observable<std::optional<std::string>> selectedBuiltInCollectionID;
    Observable<bool> showsFavoritesOnly{false};
    Observable<std::optional<std::string>> libraryError;
    Observable<std::optional<std::string>> customVisualError;
    Observable<std::optional<std::string>> transientNotice;
    Observable<bool> isSavedLookLayerEditorPresented{false};
    Observable<std::optional<VisualDocument>> recoveryDocument;
    Observable<std::vector<CraftDocument>> craftDocuments;
    Observable<std::map<Uuid, std::filesystem::path>> craftThumbnailURLs;
    Observable<std::optional<CraftDocument>> craftRecoveryDocument;
    Observable<std::vector<CraftDocument>> craftVersions;
    Observable<std::vector<CraftComponent>> craftComponents;

    // --- Plain state ------------------------------------------------------------
    std::optional<CancellableTask> checkpointTask;
    std::optional<CancellableTask> autosaveTask;
    std::optional<CancellableTask> craftAutosaveTask;
    bool isRecoverySessionActive = false;
    std::optional<KeyMonitorRegistry::Token> performanceKeyboardMonitor;
    WorkspaceKind activeRuntimeWorkspace = WorkspaceKind::live;

    // --- Start and visual files -------------------------------------------------
    // Starts the session, readies the first two worlds of the live set and
    // loads the library; done runs when the library is loaded.
    void startPerformance(Done done = {});
    // The start's readying of the opening worlds, while it is kept (for diagnostics and tests).
    const VisualSystemsPreparation* openingPrewarm() const { return openingPrewarm_.get(); }
    // Admits only file paths ending in ".vrama" (any letter case) and imports
    // them; anything else is dropped without a word.
    void openVisualFile(const std::string& url);
    // Copies the open Craft document now, asks where to export it, then exports that copy.
    void presentExportPanel();
    // The output's presentation changed.
    void audiencePresentationChanged(bool presented);
    // Given every event of the main loop; a display connected or disconnected
    // re-homes or stops the audience output.
    void handleDisplayEvent(const SDL_Event& event);

    // --- Visual library ---------------------------------------------------------
    // Loads run one at a time; a request during a load makes one more run after it.
    void loadLibrary(Done done = {});
    void reconcileLivePresets();
    // Saved looks: newest modifiedAt first, then names as a file browser orders them.
    std::vector<VisualDocument> savedLooks() const;
    std::vector<VisualDocument> savedLooksForWorld(const VisualSystemID& world) const;
    static std::optional<VisualSystemID> primaryVisualSystemID(const VisualDocument& document);
    static std::optional<VisualParameterValues> worldLayerParameters(const VisualDocument& document,
                                                                     const VisualSystemID& world);
    static std::string primaryWorldTitle(const VisualDocument& document);

    // --- Saving ---------------------------------------------------------------------
    // Writes the composition's document to the library, clears the recovery
    // copy and reloads the library; built-in documents are never written.
    // done runs when that is over, whatever the outcome.
    void saveVisual(Done done = {});
    // The menu's save command: the Craft document while Craft is selected,
    // the composition otherwise.
    void saveFromMenu();
    // Saves the open Craft document with its thumbnail, clears its draft,
    // reloads its versions and the Craft library, and says "Saved <name>".
    void saveCraftDocument(Done done = {});
    // Cancels the pending draft save and, with a package repository, starts a
    // new one for `document` that writes after the autosave delay.
    void scheduleCraftAutosave(const CraftDocument& document);

    // --- Craft library and packages -------------------------------------------
    // Lists the saved Craft documents and their thumbnails and publishes every
    // one that compiles and whose media resolve to the live runtime. Reloads
    // may overlap: only the newest one publishes. done runs when this one is over.
    void reloadCraftLibrary(Done done = {});
    // Imports a package, opens its document in the Craft workspace and lists it.
    void importCraftPackage(std::filesystem::path package, Done done = {});
    // Asks for the destination with `request`, then exports `document` there.
    void exportCraftPackage(FilePanelRequest request, CraftDocument document, Done done = {});

    // --- Playing worlds and looks -----------------------------------------------
    std::optional<VisualDocument> livePresetDocument(const VisualSystemID& world) const;
    VisualDocument builtInDocumentForWorld(const VisualSystemID& world) const;
    std::optional<VisualDocument> libraryDocumentForWorld(const VisualSystemID& world) const;
    VisualDocument makeLiveDocumentForWorld(const VisualSystemID& world) const;
    void selectWorld(const VisualSystemID& world);
    void playDocument(const VisualDocument& document);
    void loadCompositionForVisualSystem(const VisualSystemID& world);
    void resetWorldToBuiltIn(const VisualSystemID& world);
    void applySavedLookAsPreset(const VisualDocument& document, const VisualSystemID& world);
    void beginEditingActiveVisual();
    void openCustomVisualEditor();

    // --- Custom Visuals -----------------------------------------------------------
    static constexpr const char* kImportedLayerLimitNotice = "A Custom Visual can contain up to five imported layers.";
    static constexpr size_t kImportedLayerLimit = 5;
    static constexpr size_t kCustomVisualNameLimit = 256;
    static constexpr double kSavedLookLayerScale = 0.72;

    // Makes the composition of the active world an editable Custom Visual of
    // the library: a built-in document becomes a new, unsaved variation that
    // is opened, selected, listed and made the world's preset; a user
    // document is listed (once) and made the preset. Writes nothing to disk.
    void createCustomVisual();
    // The inspector's reset: the preset look keeps its place and only the
    // manual parameters go back to the defaults; without one the world
    // returns to its built-in document.
    void resetActiveVisual();
    // "<world> Custom Visual <n>" for the document's first visible generated
    // layer, numbered past that world's saved looks.
    std::string suggestedCustomVisualName(const VisualDocument& document) const;
    // The name made unique among the saved looks of the world (all but the
    // excluded one), within `limit` characters.
    std::string uniqueSavedLookName(const std::string& name, const VisualSystemID& world,
                                    const std::optional<Uuid>& excluding,
                                    size_t limit = std::numeric_limits<size_t>::max()) const;
    // The first "<base> Custom Visual <n>" no taken name equals, ignoring case
    // only (nothing is trimmed).
    static std::string numberedCustomVisualName(const std::string& base, const std::vector<std::string>& taken);
    // The name trimmed (empty becomes "Custom Visual") and cut to `limit`
    // characters, then given " 2", " 3"… while it clashes with a taken name in
    // any case; a numbered name is cut so it still fits the limit.
    static std::string uniquedName(const std::string& name, const std::vector<std::string>& taken,
                                   size_t limit = std::numeric_limits<size_t>::max());

    // Runs an open panel; while it is up the preview surfaces pause.
    void present(FilePanelRequest request, std::function<void(FilePanelResult)> completion);
    // The layer editor's "Add Image or GIF" panel.
    void presentAddMediaPanel();
    // Files for a Custom Visual: only images and GIFs, up to five imported
    // layers, each added with the saved-look defaults. done runs when the
    // command is over, whatever its outcome.
    void addMediaFiles(std::vector<std::filesystem::path> files, std::optional<NormalizedCanvasPoint> point = {},
                       Done done = {});
    // Copies each file into the library and adds it as a layer, in order; the
    // first failure ends the command and keeps the layers added before it.
    void importMediaLayer(std::vector<std::filesystem::path> files, std::optional<NormalizedCanvasPoint> point,
                          bool savedLookDefaults, Done done = {});
    // Points the selected media layer at another file of its family.
    void relinkMedia();

    // Save Custom Visual: asks for a name, then stores the composition as a new saved look.
    void presentSaveCustomVisualDialog();
    // Overwrites the active world's preset look with the composition.
    void updateCustomVisual();
    void presentRenameCustomVisualDialog(const VisualDocument& look);
    void duplicateCustomVisual(const VisualDocument& look);
    void confirmDeleteCustomVisual(const VisualDocument& look);
    void deleteCustomVisual(const VisualDocument& look);

    // --- Performance keys -------------------------------------------------------
    void installPerformanceKeyboardMonitor();
    void removePerformanceKeyboardMonitor();
    // True when the key was used (consumed); false passes it on.
    bool handlePerformanceKey(const SDL_KeyboardEvent& key);

    // --- Shutdown ---------------------------------------------------------------
    void prepareForTermination(Done done = {});

    // Craft authoring's own MIDI and OSC input, made on first use. Nothing
    // uses it yet: Craft visuals read their controller values from their
    // audition snapshot.
    CraftExternalControlInput& craftInputs();

private:
    template <class Fn> auto guarded(Fn fn);
    // Readies the first two worlds of the live set as the show begins: their
    // pipelines are compiled and the first that is not on screen is built, so
    // the opening changes find their pictures ready. Nothing when the output's
    // prewarming is off or there is no output controller.
    void prewarmOpeningWorlds();
    void libraryOpened(VisualRepositoryOpening opening);
    void runLibraryLoad();
    void finishLibraryLoad();
    // Saves the documents one after the other; a failure ends the load.
    void saveInOrder(std::shared_ptr<std::vector<VisualDocument>> documents, size_t index, Done allSaved);
    void createMissingBuiltIns(std::shared_ptr<std::vector<VisualDocument>> documents);
    void loadBanksAndFinish();
    void keepUnsavedComposition(std::vector<VisualDocument>& documents) const;
    void openInComposition(const VisualDocument& document, bool markSaved);
    void finishTermination(Done done);
    void craftThumbnail(const CraftDocument& document, const std::map<Uuid, std::string>& media,
                        std::function<void(std::optional<std::string>)> then);
    // Save steps from the repository's write on, once the thumbnail is drawn.
    void saveCraftDocument(const CraftDocument& document, std::optional<std::string> thumbnail, Done done);
    void reloadCraftVersions(const Uuid& documentID, Done done);
    CraftLiveRuntime& craftRuntime();
    void setCustomVisualError(std::optional<std::string> message);
    struct MediaSelection;
    struct MediaImport;
    MediaInspector& mediaInspector();
    void selectNext(std::shared_ptr<MediaSelection> selection);
    void importNext(std::shared_ptr<MediaImport> import);
    void failImport(std::shared_ptr<MediaImport> import, const std::string& description);
    void relink(const VisualLayer& layer, const std::filesystem::path& file);
    // Saves S; on success opens it as saved, makes it the preset of `presetWorld`
    // (when given) and selects it, reloads the library and posts the notice.
    void runSaveTask(VisualDocument document, std::optional<VisualSystemID> presetWorld, std::string notice);

    PerformanceSession& session_;
    AudienceOutputWindow* audienceWindow_;
    DefaultsStore& defaults_;
    AppCoordinatorServices services_;
    std::unique_ptr<AudienceDisplay> audienceDisplay_;
    std::unique_ptr<VisualRepository> visualRepository_;
    // The workspace refers to the preferences, so it is declared (and goes) after them.
    std::unique_ptr<DirectPreferences> directPreferences_;
    std::unique_ptr<DirectWorkspace> directWorkspace_;
    std::unique_ptr<CraftExternalControlInput> craftInputs_;
    // Shared so the session's state sink can hold it weakly.
    std::shared_ptr<CraftStore> craftStore_;
    std::unique_ptr<CraftMediaLibrary> craftMediaLibrary_;
    std::unique_ptr<CraftPackageRepository> craftRepository_;
    std::unique_ptr<CraftDraftRepository> craftDraftRepository_;
    std::unique_ptr<CraftComponentRepository> craftComponentRepository_;
    // Where a Craft library reload looks at the thumbnail files and compiles
    // the documents, off the main thread. Declared after the repositories it
    // reads, so it ends before them.
    std::unique_ptr<SerialQueue> craftFiles_;
    uint64_t craftReloadGeneration_ = 0;
    std::unique_ptr<MediaInspector> mediaInspector_;
    // Looks deleted in this run: a library load never keeps them as unsaved work.
    std::set<Uuid> deletedLookIDs_;
    int openFilePanels_ = 0;
    // The start's readying of the opening worlds; going, it stops.
    std::shared_ptr<VisualSystemsPreparation> openingPrewarm_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

    // The library is still being opened; a load asked for meanwhile runs once it is.
    bool libraryOpening_ = false;
    bool libraryLoadRunning_ = false;
    bool libraryLoadRequestedAgain_ = false;
    std::vector<Done> libraryLoadWaiting_;
    std::vector<Done> libraryLoadCurrent_;
};

} // namespace velorama

namespace velorama {

// Wraps fn so it runs only while the coordinator lives.
template <class Fn> auto AppCoordinator::guarded(Fn fn)
{
    return whileAlive(lifetime_, std::move(fn));
}

} // namespace velorama
