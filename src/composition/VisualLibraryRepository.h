#pragma once

// The visual library on disk behind the repository interface: every call runs
// on one serialised worker, in call order, and its completion is posted to the
// main executor (so completions also arrive in call order). A failure carries
// the error's own message.
//
// Preview pictures are drawn on a second worker after the save has finished:
// a save completes once its file and index row are written, since encoding a
// picture costs far more than both, and a first opening saves one visual per
// world before the show starts. A visual's picture waits at most once, as
// its latest save; a delete drops its waiting picture and keeps the one being
// drawn from being written, without waiting for the pictures of the others.
// Pictures still waiting when the repository closes are left out; a listing
// draws any visual's missing picture again.

#include "composition/VisualLibrary.h"
#include "composition/VisualRepository.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velorama {

class MainExecutor;
class SerialQueue;

class VisualLibraryRepository final : public VisualRepository {
public:
    // Opens the library at root on a new worker and waits for it. Returns
    // nothing, with the reason in `failure`, when it cannot be opened.
    static std::unique_ptr<VisualLibraryRepository> open(MainExecutor& main, std::filesystem::path root,
                                                         std::string& failure);
    using Opened = std::function<void(std::unique_ptr<VisualLibraryRepository>, std::string failure)>;
    // Opens the library at root on a new worker without waiting; `done` gets
    // the repository, or nothing and the reason, on the main executor.
    static void openLater(MainExecutor& main, std::filesystem::path root, Opened done);
    // Finishes the calls already made (their completions are still posted)
    // and the picture being drawn; drops the pictures still waiting.
    ~VisualLibraryRepository() override;

    std::filesystem::path root() const override { return root_; }
    void loadVisuals(std::function<void(std::vector<VisualDocument>, Failure)> done) override;
    void loadBanks(std::function<void(std::vector<VisualBank>, Failure)> done) override;
    void saveVisual(VisualDocument document, std::function<void(Failure)> done) override;
    void deleteVisual(VisualDocument document, std::function<void(Failure)> done) override;
    void clearRecoverySession(std::function<void(Failure)> done) override;
    void importMedia(std::filesystem::path source, MediaInspection inspection,
                     std::function<void(std::optional<MediaReference>, Failure)> done) override;

private:
    VisualLibraryRepository(MainExecutor& main, std::filesystem::path root, std::unique_ptr<SerialQueue> queue,
                            std::unique_ptr<VisualLibrary> library);
    template <class Result, class Work> void run(Work work, std::function<void(Result, Failure)> done);
    void runVoid(std::function<void(VisualLibrary&)> work, std::function<void(Failure)> done);
    // From the library's worker: draws the picture of `saved` on the picture worker.
    void drawPictureLater(const VisualDocument& saved);

    // What the library's worker and the picture worker share of the pictures.
    struct Pictures {
        std::mutex mutex;
        std::map<Uuid, VisualDocument> waiting;  // by visual, its latest save
        std::optional<Uuid> drawing;
        bool drawingDeleted = false;  // a delete came for `drawing` while it was drawn
    };

    MainExecutor& main_;
    std::filesystem::path root_;
    std::unique_ptr<VisualLibrary> library_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Pictures> pictureState_ = std::make_shared<Pictures>();
    std::unique_ptr<SerialQueue> pictures_;  // reads no library state, only its paths
    std::unique_ptr<SerialQueue> queue_;     // declared last: it drains before the pictures and the library go
};

} // namespace velorama
