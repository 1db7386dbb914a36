// The Craft document outside the editor: saving it, autosaving its draft,
// listing and publishing the saved documents, and Craft packages in and out.

#include "app/coordinator/AppCoordinator.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftDraftRepository.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftMediaPath.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/store/CraftStore.h"
#include "output/CraftLiveRuntime.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "session/PerformanceSession.h"

#include <system_error>
#include <unordered_map>

namespace velorama {

namespace fs = std::filesystem;

namespace {

void finish(const AppCoordinator::Done& done)
{
    if (done) done();
}

// The text the user sees for a failed Craft operation.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CraftError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return CraftError::archiveFailure().errorDescription();
    }
}

// Asset id -> file under the media folder, for every asset of the document.
// Throws invalidMediaPath for a path that is unsafe or that leaves the folder
// once standardised. Only paths are worked out; nothing is read.
std::map<Uuid, std::string> mediaTable(const CraftDocument& document, const fs::path& mediaRoot)
{
    std::string root = mediaRoot.lexically_normal().string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::map<Uuid, std::string> table;
    for (const auto& asset : document.media) {
        isSafeRelativeMediaPath(asset.relativePath);
        const std::string location = (fs::path(root) / asset.relativePath).lexically_normal().string();
        if (location.rfind(root + "/", 0) != 0) throw CraftError::invalidMediaPath(asset.relativePath);
        table[asset.id] = location;
    }
    return table;
}

} // namespace

// --- The pending draft ------------------------------------------------------------

namespace {

// One scheduled draft write: waits on a main-loop timer, then writes. Cancelled
// during the wait it writes nothing; `writeNow` skips the wait.
struct CraftDraftWrite {
    TaskHandle timer;
    bool started = false;
    bool finished = false;
    std::vector<std::function<void()>> waiting;
    std::function<void()> write;

    void end()
    {
        if (finished) return;
        finished = true;
        auto callbacks = std::move(waiting);
        for (auto& callback : callbacks)
            if (callback) callback();
    }
    void begin()
    {
        if (started || finished) return;
        started = true;
        timer.cancel();
        write();
    }
    void cancel()
    {
        if (started) return;  // a write under way completes
        timer.cancel();
        end();
    }
};

} // namespace

void AppCoordinator::scheduleCraftAutosave(const CraftDocument& document)
{
    if (craftAutosaveTask && craftAutosaveTask->cancel) craftAutosaveTask->cancel();
    craftAutosaveTask.reset();
    if (!craftRepository_) return;

    auto pending = std::make_shared<CraftDraftWrite>();
    std::weak_ptr<CraftDraftWrite> weakPending = pending;
    // Holds the coordinator weakly: gone by the time the timer fires, nothing is written.
    pending->write = [this, alive = std::weak_ptr<int>(lifetime_), weakPending, document] {
        auto task = weakPending.lock();
        if (!task) return;
        if (alive.expired()) return task->end();
        const auto ended = [weakPending] {
            if (auto task = weakPending.lock()) task->end();
        };
        if (!craftDraftRepository_) {
            craftVersions.set({});
            return ended();
        }
        // A draft that cannot be written is not worth a message: the next edit tries again.
        craftDraftRepository_->saveDraft(document, guarded([this, id = document.id, ended](std::exception_ptr) {
            reloadCraftVersions(id, ended);
        }));
    };
    pending->timer = session_.executor().schedule(kCraftAutosaveDelay, [weakPending] {
        if (auto task = weakPending.lock()) task->begin();
    });
    craftAutosaveTask = CancellableTask{
        [pending] { pending->cancel(); },
        [pending](std::function<void()> then) {
            if (pending->finished) return then();
            pending->waiting.push_back(std::move(then));
        },
        [pending] { pending->begin(); },
    };
}

void AppCoordinator::reloadCraftVersions(const Uuid& documentID, Done done)
{
    if (!craftDraftRepository_) {
        craftVersions.set({});
        return finish(done);
    }
    craftDraftRepository_->loadVersions(
        documentID, guarded([this, done](CraftOutcome<std::vector<CraftDocument>> outcome) {
            craftVersions.set(outcome.value ? std::move(*outcome.value) : std::vector<CraftDocument>{});
            finish(done);
        }));
}

// --- Saving -------------------------------------------------------------------------

void AppCoordinator::craftThumbnail(const CraftDocument& document, const std::map<Uuid, std::string>& media,
                                    std::function<void(std::optional<std::string>)> then)
{
    if (!services_.renderCraftThumbnail) return then(std::nullopt);
    services_.renderCraftThumbnail(document, media, kCraftThumbnailWidth, kCraftThumbnailHeight, std::move(then));
}

void AppCoordinator::saveCraftDocument(Done done)
{
    CraftStore& store = *craftStore_;
    if (!craftRepository_) {
        store.setSaveFailed(localized(kCraftStorageUnavailable));
        return finish(done);
    }
    store.setSaving();
    const CraftDocument document = store.document.get();
    craftThumbnail(document, store.mediaURLs.get(), guarded([this, document, done](std::optional<std::string> thumbnail) {
        if (!craftRepository_) return finish(done);
        saveCraftDocument(document, std::move(thumbnail), done);
    }));
}

void AppCoordinator::saveCraftDocument(const CraftDocument& document, std::optional<std::string> thumbnail, Done done)
{
    craftRepository_->save(document, std::move(thumbnail), guarded([this, document, done](std::exception_ptr error) {
        if (error) {
            const std::string description = describe(error);
            craftStore_->setSaveFailed(description);
            transientNotice.set(localizedWith("Couldn\u2019t save Craft: %@", description));
            return finish(done);
        }
        craftStore_->setSaved();
        const auto listed = guarded([this, done] {
            reloadCraftLibrary(guarded([this, done] {
                // The name as it is now: the user may have renamed it while it saved.
                transientNotice.set(localized("Saved ") + craftStore_->document.get().name);
                finish(done);
            }));
        });
        if (!craftDraftRepository_) {
            craftRecoveryDocument.set(std::nullopt);
            craftVersions.set({});
            return listed();
        }
        craftDraftRepository_->clearCurrentDraft(document.id, guarded([this, id = document.id, listed] {
            craftRecoveryDocument.set(std::nullopt);
            reloadCraftVersions(id, listed);
        }));
    }));
}

// --- The library and the live output --------------------------------------------------

CraftLiveRuntime& AppCoordinator::craftRuntime()
{
    return services_.craftRuntime ? *services_.craftRuntime : CraftLiveRuntime::shared();
}

namespace {

// What a reload finds off the main thread: the thumbnails on disk and one
// snapshot per document that compiles and whose media all resolve.
struct CraftLibraryScan {
    std::map<Uuid, fs::path> thumbnails;
    std::vector<CraftLiveRuntime::Snapshot> snapshots;
};

CraftLibraryScan scanCraftLibrary(const std::vector<CraftDocument>& documents, const CraftPackageRepository& repository,
                                  CraftMediaLibrary* mediaLibrary, const Clock& clock)
{
    CraftLibraryScan scan;
    for (const auto& document : documents) {
        const fs::path file = repository.thumbnailFile(document.id);
        std::error_code error;
        if (fs::is_regular_file(file, error)) scan.thumbnails.emplace(document.id, file);
    }
    if (!mediaLibrary) return scan;
    for (const auto& document : documents) {
        try {
            CompiledCraftProgram program = craftCompiler::compile(document, 0);
            std::unordered_map<Uuid, fs::path> media;
            for (const auto& asset : document.media) media[asset.id] = mediaLibrary->localURLAndWait(asset);
            scan.snapshots.push_back({document, std::move(program), std::move(media), clock.now()});
        } catch (const std::exception& error) {
            Logger("craft").info("Not published, " + document.name + ": " + error.what());
        }
    }
    return scan;
}

} // namespace

void AppCoordinator::reloadCraftLibrary(Done done)
{
    if (!craftRepository_) return finish(done);
    const uint64_t generation = ++craftReloadGeneration_;
    // Reloads can overlap (a save and an import, say); only the newest may
    // publish, so a slow older one never puts back a stale list.
    const auto isNewest = [this, generation] { return generation == craftReloadGeneration_; };

    craftRepository_->loadDocuments(guarded([this, done, isNewest](CraftOutcome<std::vector<CraftDocument>> outcome) {
        if (!isNewest()) return finish(done);
        if (outcome.error) {
            libraryError.set(localized("Craft library could not be loaded: ") + describe(outcome.error));
            return finish(done);
        }
        craftDocuments.set(*outcome.value);
        // Compiling every document and looking at the files would hold the
        // main loop; a worker does it and hands back what to publish.
        MainExecutor& main = session_.executor();
        craftFiles_->async([this, &main, documents = std::move(*outcome.value), done, isNewest,
                            alive = std::weak_ptr<int>(lifetime_)]() mutable {
            auto scan = std::make_shared<CraftLibraryScan>(
                scanCraftLibrary(documents, *craftRepository_, craftMediaLibrary_.get(), main.clock()));
            main.post(whileAlive(alive, [this, scan, done, isNewest] {
                if (isNewest()) {
                    craftThumbnailURLs.set(std::move(scan->thumbnails));
                    craftRuntime().publish(std::move(scan->snapshots));
                }
                finish(done);
            }));
        });
    }));
}

// --- Packages ---------------------------------------------------------------------------

void AppCoordinator::importCraftPackage(fs::path package, Done done)
{
    if (!craftRepository_ || !craftMediaLibrary_) {
        libraryError.set(CraftError::archiveFailure().errorDescription());
        return finish(done);
    }
    craftRepository_->importPackage(std::move(package), guarded([this, done](CraftOutcome<CraftDocument> outcome) {
        if (outcome.error) {
            libraryError.set(describe(outcome.error));
            return finish(done);
        }
        CraftDocument document = std::move(*outcome.value);
        std::map<Uuid, std::string> media;
        try {
            media = mediaTable(document, craftMediaLibrary_->root());
        } catch (...) {
            // The repository has saved it; it stays in the library, unopened.
            libraryError.set(describe(std::current_exception()));
            return finish(done);
        }
        const std::string name = document.name;
        craftStore_->replaceDocument(std::move(document), CraftSaveState::clean());
        craftStore_->mediaURLs.set(std::move(media));
        reloadCraftLibrary(guarded([this, name, done] {
            selectedWorkspace.set(WorkspaceKind::craft);
            transientNotice.set(localized("Imported ") + name);
            finish(done);
        }));
    }));
}

void AppCoordinator::presentExportPanel()
{
    // The document as it is now: edits made while the panel is up are not exported.
    CraftDocument document = craftStore_->document.get();
    FilePanelRequest request;
    request.title = localized("Export Velorama Visual");
    request.prompt = localized("Export");
    request.allowedContentTypes = {kCraftPackageContentType};
    request.isSave = true;
    request.suggestedName = document.name + ".vrama";
    exportCraftPackage(std::move(request), std::move(document));
}

void AppCoordinator::exportCraftPackage(FilePanelRequest request, CraftDocument document, Done done)
{
    present(std::move(request), guarded([this, document = std::move(document), done](FilePanelResult result) {
        if (!result.isOK() || result.files.empty()) return finish(done);
        if (!craftRepository_) {
            libraryError.set(CraftError::archiveFailure().errorDescription());
            return finish(done);
        }
        craftThumbnail(document, craftStore_->mediaURLs.get(),
                       guarded([this, document, file = result.files.front(), done](std::optional<std::string> thumbnail) {
                           if (!craftRepository_) return finish(done);
                           craftRepository_->exportPackage(
                               document, file, std::move(thumbnail),
                               guarded([this, name = document.name, done](std::exception_ptr error) {
                                   if (error) libraryError.set(describe(error));
                                   else transientNotice.set(localized("Exported ") + name);
                                   finish(done);
                               }));
                       }));
    }));
}

} // namespace velorama
