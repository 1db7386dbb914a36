/*
 * Builds the objects the interface windows share around a performance session it is handed, then
 * carries the opening of the visual library, the start of a performance and the opening of Craft
 * package files. The constructor installs the callbacks through which the session, the
 * composition, the Craft store and the audience window report back. A start runs as a chain:
 * session ready, performance begun, opening worlds readied, library loaded. The library can be
 * handed over at once or later, so libraryOpening_ and libraryLoadRunning_ together tell
 * libraryOpened whether a load is waiting for it.
 */
#include "app/coordinator/AppCoordinator.h"

#include "BuildConfiguration.h"
#include "composition/model/MediaInspection.h"
#include "app/coordinator/DirectWorkspace.h"
#include "control/CraftExternalControlInput.h"
#include "craft/persistence/CraftComponentRepository.h"
#include "craft/persistence/CraftDraftRepository.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/store/CraftStore.h"
#include "output/ProfessionalOutputController.h"
#include "output/VisualSystemsPreparation.h"
#include "platform/SerialQueue.h"
#include "platform/Url.h"
#include "preferences/DirectPreferences.h"

#include "model/performance/SyncPreference.h"
#include "session/PerformanceSession.h"

#include <algorithm>
#include <cctype>

namespace velorama {

namespace {

void finish(const AppCoordinator::Done& done)
{
    if (done) done();
}

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The file path a URL names, or nothing for a URL of another scheme.
std::optional<std::string> filePath(const std::string& url)
{
    constexpr std::string_view fileScheme = "file://";
    // The scheme matches in any letter case. A URI with no host, an empty one or localhost gives
    // its decoded path; one that names another machine gives nothing.
    if (url.size() >= fileScheme.size() && lowerCased(url.substr(0, fileScheme.size())) == fileScheme) {
        // A desktop hands over escaped URIs ("My%20Shows"); a local file has no host.
        const auto parsed = Url::parse(url);
        if (parsed && (!parsed->host() || parsed->host()->empty() || *parsed->host() == "localhost"))
            return parsed->decodedPath();
        return std::nullopt;
    }
    if (url.find("://") != std::string::npos) return std::nullopt;
    return url;
}

} // namespace

AppCoordinator::AppCoordinator(PerformanceSession& session, AudienceOutputWindow* audienceWindow, DefaultsStore& defaults,
                               AppCoordinatorServices services)
    : session_(session), audienceWindow_(audienceWindow), defaults_(defaults), services_(std::move(services))
{
    // Reads the stored display choice now; the connected screens are recorded below, once the callbacks are in.
    std::optional<AudienceDisplayServices> audienceServices;
    if (audienceWindow_ && services_.screens) {
        audienceServices.emplace(AudienceDisplayServices{
            *services_.screens, *audienceWindow_, defaults_,
            guarded([this](const std::string& notice) { transientNotice.set(notice); })});
    }

    MainExecutor& main = session_.executor();
    craftStore_ = std::make_shared<CraftStore>(CraftDocument::starter(CraftStarterTemplate::particleScene), main);
    craftFiles_ = std::make_unique<SerialQueue>("velorama.coordinator.craft-files");
    // A Craft folder that cannot be made leaves its member absent; the steps
    // that need it say so when they are used.
    try {
        // Both share a try because the package repository is given the media library: if the
        // library throws, both stay absent, and if only the repository does, the library is kept.
        craftMediaLibrary_ = std::make_unique<CraftMediaLibrary>(main);
        craftRepository_ = std::make_unique<CraftPackageRepository>(main, *craftMediaLibrary_);
    } catch (const std::exception&) {
    }
    try {
        craftDraftRepository_ = std::make_unique<CraftDraftRepository>(main);
    } catch (const std::exception&) {
    }
    try {
        craftComponentRepository_ = std::make_unique<CraftComponentRepository>(main);
    } catch (const std::exception&) {
    }

    if (services_.openVisualRepository) {
        // Set before the call, because the opener may answer within it; set afterwards, it would
        // overwrite the false that libraryOpened writes, and the library would seem to be opening
        // for good.
        libraryOpening_ = true;
        services_.openVisualRepository(
            guarded([this](VisualRepositoryOpening opening) { libraryOpened(std::move(opening)); }));
    } else {
        session_.setManagedMediaRootURL(std::nullopt);
    }

    if (const auto sync = storedSyncPreference(defaults_)) session_.setSyncPreference(*sync);

    session_.compositionController().onDocumentChange = guarded([this](const VisualDocument& document) {
        selectedVisualID.set(document.id);
    });
    craftStore_->onDocumentChange.set(guarded([this](const CraftDocument& document) {
        scheduleCraftAutosave(document);
    }));
    // The sink holds the store weakly instead of going through guarded, so the session neither
    // keeps the store alive nor reaches it after it has gone.
    session_.realtimeStateSink = [store = std::weak_ptr<CraftStore>(craftStore_)](const PerformanceSessionState& state) {
        if (const auto held = store.lock()) held->updateAuditionFromSession(state);
    };
    if (audienceWindow_) {
        audienceWindow_->onPresentationChanged = guarded([this](bool presented) {
            audiencePresentationChanged(presented);
        });
    }

    if (audienceServices) audienceDisplay_ = std::make_unique<AudienceDisplay>(std::move(*audienceServices));
}

AppCoordinator::~AppCoordinator()
{
    // Pending work is cancelled here, not completed: runNow is not called, so a save that must not
    // be lost has to be run before destruction.
    for (auto* slot : {&checkpointTask, &autosaveTask, &craftAutosaveTask})
        if (*slot && (*slot)->cancel) (*slot)->cancel();
    removePerformanceKeyboardMonitor();
}

void AppCoordinator::libraryOpened(VisualRepositoryOpening opening)
{
    libraryOpening_ = false;
    if (opening.repository) visualRepository_ = std::move(opening.repository);
    else libraryError.set(std::string(kLibraryOpenFailurePrefix) + opening.failure);
    session_.setManagedMediaRootURL(visualRepository_ ? std::optional(visualRepository_->root() / "Media")
                                                      : std::nullopt);
    // A load asked for during the opening is marked as running but has not begun; it starts here,
    // whether or not the opening gave a repository.
    if (libraryLoadRunning_) runLibraryLoad();
}

CraftExternalControlInput& AppCoordinator::craftInputs()
{
    if (!craftInputs_) craftInputs_ = std::make_unique<CraftExternalControlInput>(session_.executor());
    return *craftInputs_;
}

DirectWorkspace& AppCoordinator::directWorkspace()
{
    if (!directWorkspace_) {
        directPreferences_ = std::make_unique<DirectPreferences>(services_.preferencesFolder, &session_.executor());
        directWorkspace_ = std::make_unique<DirectWorkspace>(
            *this, *directPreferences_,
            DirectWorkspaceServices{build::radioServiceURL, services_.outputController, services_.analytics});
    }
    return *directWorkspace_;
}

bool AppCoordinator::flushPreferences(double timeoutSeconds)
{
    return !directPreferences_ || directPreferences_->flush(timeoutSeconds);
}

void AppCoordinator::audiencePresentationChanged(bool presented)
{
    if (audienceDisplay_) audienceDisplay_->audiencePresentationChanged(presented);
}

void AppCoordinator::handleDisplayEvent(const SDL_Event& event)
{
    // SDL_Event is a union, so event.display means something only for SDL_DISPLAYEVENT and the
    // type is tested first.
    if (event.type != SDL_DISPLAYEVENT || !audienceDisplay_) return;
    if (event.display.event == SDL_DISPLAYEVENT_CONNECTED || event.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
        audienceDisplay_->handleScreenParametersChange();
}

// The early exits still run done: a session that is not idle, a start that does not reach ready
// and a begin that does not reach performing each end the chain there. The key monitor comes
// before the idle test, so a repeated call reaches that step too.
void AppCoordinator::startPerformance(Done done)
{
    if (!services_.isRunningUnitTests) installPerformanceKeyboardMonitor();
    if (!session_.state().phase.is(PerformanceSessionPhase::Case::idle)) return finish(done);
    recoveryDocument.set(std::nullopt);
    isRecoverySessionActive = false;

    // The session carries a failed start or begin in its phase; the library
    // is then left as it is.
    session_.start(guarded([this, done] {
        if (!session_.state().phase.is(PerformanceSessionPhase::Case::ready)) return finish(done);
        session_.beginPerformance();
        if (!session_.state().phase.is(PerformanceSessionPhase::Case::performing)) return finish(done);
        prewarmOpeningWorlds();
        loadLibrary(guarded([this, done] {
            if (const auto& error = session_.audioSourceManager().restorationError()) transientNotice.set(*error);
            finish(done);
        }));
    }));
}

void AppCoordinator::prewarmOpeningWorlds()
{
    ProfessionalOutputController* output = services_.outputController;
    if (!output || !output->effectiveSceneSettings().prewarming) return;
    std::vector<VisualSystemID> opening = session_.liveSet().rotation();
    // A rotation of five worlds is cut to its first two and one of a single world is left alone;
    // an empty one ends here without a request.
    if (opening.size() > 2) opening.resize(2);
    if (opening.empty()) return;
    // Silent: a failure here is met again, and shown, when the world is asked for.
    openingPrewarm_ = output->prepareVisualSystems(std::move(opening), nullptr, nullptr);
}

void AppCoordinator::openVisualFile(const std::string& url)
{
    const auto path = filePath(url);
    if (!path) return;
    const auto dot = path->rfind('.');
    const auto slash = path->rfind('/');
    // The last dot must belong to the file name: /shows.vrama/readme has its last dot before its
    // last slash and is refused, while /shows/Tidal.VRAMA goes on to the extension test.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    if (lowerCased(path->substr(dot + 1)) != "vrama") return;
    // The import is posted to the session's executor instead of being called directly. The task
    // holds its own copy of the path, since the local one ends with this call.
    session_.executor().post(guarded([this, package = std::filesystem::path(*path)] { importCraftPackage(package); }));
}

} // namespace velorama
