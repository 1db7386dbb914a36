/*
 * Runs library calls on one serial queue and hands their results to the main executor, so callers
 * do not wait for the disk. Requests pass through run or runVoid, which turn exceptions into
 * failure text. Preview pictures are drawn on a second queue, so a slow drawing does not hold up
 * saves or listings. The two queues share a locked state that holds the newest document waiting
 * for each identifier and the one being drawn, and a delete uses it to stop a picture from coming
 * back.
 */
#include "composition/VisualLibraryRepository.h"

#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"

namespace velorama {

namespace {

std::string describe(const std::exception& error) { return error.what(); }

} // namespace

// Blocks the caller until the library is open or has failed. On failure it returns null and leaves
// the reason in failure.
std::unique_ptr<VisualLibraryRepository> VisualLibraryRepository::open(MainExecutor& main, std::filesystem::path root,
                                                                       std::string& failure)
{
    auto queue = std::make_unique<SerialQueue>("local.tolvik.velorama.visual-library");
    std::unique_ptr<VisualLibrary> library;
    // The library is built on the worker that will later use it. The call waits, so capturing the
    // locals by reference is sound.
    queue->sync([&] {
        try {
            library = std::make_unique<VisualLibrary>(root);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
    });
    if (!library) return nullptr;
    return std::unique_ptr<VisualLibraryRepository>(
        new VisualLibraryRepository(main, std::move(root), std::move(queue), std::move(library)));
}

void VisualLibraryRepository::openLater(MainExecutor& main, std::filesystem::path root, Opened done)
{
    struct Opening {
        std::unique_ptr<SerialQueue> queue;
        std::unique_ptr<VisualLibrary> library;
        std::string failure;
    };
    // One shared holder carries the queue, the library and the error text from the worker to the
    // main thread.
    auto opening = std::make_shared<Opening>();
    opening->queue = std::make_unique<SerialQueue>("local.tolvik.velorama.visual-library");
    // The holder is moved into the job below, but the queue object it points to stays where it is,
    // so this reference remains valid.
    SerialQueue& worker = *opening->queue;
    worker.async([&main, opening = std::move(opening), root = std::move(root), done = std::move(done)]() mutable {
        try {
            opening->library = std::make_unique<VisualLibrary>(root);
        } catch (const std::exception& error) {
            opening->failure = describe(error);
        }
        // Handed on whole: the worker keeps no share of the queue it runs on,
        // so the queue always ends on the main thread.
        main.post([&main, opening = std::move(opening), root = std::move(root), done = std::move(done)] {
            if (!opening->library) {
                // The queue is ended before the callback hears of the failure.
                opening->queue.reset();
                return done(nullptr, opening->failure);
            }
            done(std::unique_ptr<VisualLibraryRepository>(new VisualLibraryRepository(
                     main, root, std::move(opening->queue), std::move(opening->library))),
                 {});
        });
    });
}

// Takes over the queue on which the library was opened, so later library calls stay on the same
// worker.
VisualLibraryRepository::VisualLibraryRepository(MainExecutor& main, std::filesystem::path root,
                                                 std::unique_ptr<SerialQueue> queue,
                                                 std::unique_ptr<VisualLibrary> library)
    : main_(main), root_(std::move(root)), library_(std::move(library)),
      pictures_(std::make_unique<SerialQueue>("local.tolvik.velorama.visual-library.pictures")),
      queue_(std::move(queue))
{
}

VisualLibraryRepository::~VisualLibraryRepository()
{
    // Jobs on this queue use the library and can add picture jobs, so it ends while pictures_
    // still exists. The flag is set next, so a picture job that starts afterwards returns without
    // drawing. A visual left with no picture gets one queued at the next listing.
    queue_.reset();
    closing_->store(true);
    pictures_.reset();
}

// Keeps at most one waiting job for each identifier. Three saves of one visual before its job
// starts leave one job and the third document, so the two older versions are not drawn.
void VisualLibraryRepository::drawPictureLater(const VisualDocument& saved)
{
    {
        std::lock_guard lock(pictureState_->mutex);
        const bool waiting = pictureState_->waiting.contains(saved.id);
        pictureState_->waiting.insert_or_assign(saved.id, saved);
        if (waiting) return;
    }
    // The job holds its own copies of the shared state and the path, so it does not reach back
    // into the repository.
    pictures_->async([closing = closing_, state = pictureState_, id = saved.id, file = library_->pictureFile(saved.id)] {
        std::optional<VisualDocument> document;
        {
            std::lock_guard lock(state->mutex);
            const auto found = state->waiting.find(id);
            if (found == state->waiting.end()) return;   // deleted while it waited
            document = std::move(found->second);
            // Once the entry is gone, a later save of the same visual queues a new job instead of
            // relying on this one.
            state->waiting.erase(found);
            if (closing->load()) return;
            // Set under the same lock that took the document out of waiting, so a delete finds the
            // visual in one place or the other. The deleted mark is cleared because it belongs to
            // the previous drawing.
            state->drawing = id;
            state->drawingDeleted = false;
        }
        // Drawn without the lock, so saves and deletes need not wait for it.
        const auto bytes = VisualLibrary::drawPicture(*document);
        // Written under the lock, so a delete either comes first and the
        // picture is dropped, or comes after and removes the file.
        std::lock_guard lock(state->mutex);
        if (bytes && !state->drawingDeleted) VisualLibrary::storePicture(*document, *bytes, file);
        state->drawing.reset();
    });
}

// Runs work on the library's worker and passes its outcome to done on the main executor. After an
// exception, done gets a default-made Result together with the failure text. An empty done is
// allowed.
template <class Result, class Work>
void VisualLibraryRepository::run(Work work, std::function<void(Result, Failure)> done)
{
    queue_->async([this, work = std::move(work), done = std::move(done)]() mutable {
        Result result{};
        Failure failure;
        try {
            result = work(*library_);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        main_.post([done = std::move(done), result = std::move(result), failure = std::move(failure)]() mutable {
            if (done) done(std::move(result), std::move(failure));
        });
    });
}

// The same path as run, for work that returns nothing.
void VisualLibraryRepository::runVoid(std::function<void(VisualLibrary&)> work, std::function<void(Failure)> done)
{
    queue_->async([this, work = std::move(work), done = std::move(done)]() mutable {
        Failure failure;
        try {
            work(*library_);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        main_.post([done = std::move(done), failure = std::move(failure)]() mutable {
            if (done) done(std::move(failure));
        });
    });
}

void VisualLibraryRepository::loadVisuals(std::function<void(std::vector<VisualDocument>, Failure)> done)
{
    run<std::vector<VisualDocument>>(
        [this](VisualLibrary& library) {
            auto visuals = library.loadVisuals();
            for (const auto& visual : visuals) {
                std::error_code ec;
                // Pictures that are missing, for instance after the cache was emptied, are queued
                // here. The listing is handed over without waiting for them.
                if (!std::filesystem::exists(library.pictureFile(visual.id), ec)) drawPictureLater(visual);
            }
            return visuals;
        },
        std::move(done));
}

void VisualLibraryRepository::loadBanks(std::function<void(std::vector<VisualBank>, Failure)> done)
{
    run<std::vector<VisualBank>>([](VisualLibrary& library) { return library.loadBanks(); }, std::move(done));
}

void VisualLibraryRepository::saveVisual(VisualDocument document, std::function<void(Failure)> done)
{
    runVoid([this, document = std::move(document)](VisualLibrary& library) {
        // The picture is queued only after the file was written, from the stamped copy. If the
        // save throws, nothing is queued, and done does not wait for the drawing.
        drawPictureLater(library.saveVisualFile(document));
    },
            std::move(done));
}

void VisualLibraryRepository::deleteVisual(VisualDocument document, std::function<void(Failure)> done)
{
    runVoid(
        [this, document = std::move(document)](VisualLibrary& library) {
            // A picture still waiting, or being drawn, would be written after
            // the delete removed it. (The library refuses to delete a built-in.)
            if (document.origin == VisualDocumentOrigin::user) {
                std::lock_guard lock(pictureState_->mutex);
                // The queued job stays, but it finds no entry and returns. If the drawing has
                // already begun, the mark below makes that job drop its bytes.
                pictureState_->waiting.erase(document.id);
                if (pictureState_->drawing == document.id) pictureState_->drawingDeleted = true;
            }
            library.deleteVisual(document);
        },
        std::move(done));
}

void VisualLibraryRepository::clearRecoverySession(std::function<void(Failure)> done)
{
    runVoid([](VisualLibrary& library) { library.clearRecoverySession(); }, std::move(done));
}

void VisualLibraryRepository::importMedia(std::filesystem::path source, MediaInspection inspection,
                                          std::function<void(std::optional<MediaReference>, Failure)> done)
{
    run<std::optional<MediaReference>>(
        [source = std::move(source), inspection = std::move(inspection)](VisualLibrary& library) {
            // The optional gives run an empty value to hand over when the import throws.
            return std::optional<MediaReference>(library.importMedia(source, inspection));
        },
        std::move(done));
}

} // namespace velorama
