// Orderly shutdown: keys off, pending work ended (a pending Craft draft
// written), an edited Custom Visual kept, the audience output closed, the
// Craft store stopped and the session stopped, one at a time.

#include "app/coordinator/AppCoordinator.h"

#include "craft/store/CraftStore.h"
#include "session/PerformanceSession.h"

namespace velorama {

namespace {

void awaitInOrder(std::shared_ptr<std::vector<CancellableTask>> tasks, size_t index, std::function<void()> then)
{
    if (index >= tasks->size()) return then();
    const auto& task = (*tasks)[index];
    if (!task.whenFinished) return awaitInOrder(tasks, index + 1, std::move(then));
    task.whenFinished([tasks, index, then = std::move(then)] { awaitInOrder(tasks, index + 1, then); });
}

} // namespace

void AppCoordinator::prepareForTermination(Done done)
{
    removePerformanceKeyboardMonitor();
    isRecoverySessionActive = false;

    auto tasks = std::make_shared<std::vector<CancellableTask>>();
    for (auto* slot : {&checkpointTask, &autosaveTask, &craftAutosaveTask}) {
        if (*slot) tasks->push_back(std::move(**slot));
        slot->reset();
    }
    // A pending Craft draft is written now rather than dropped: it holds the
    // last edits, which no other copy has yet.
    for (const auto& task : *tasks) {
        if (task.runNow) task.runNow();
        else if (task.cancel) task.cancel();
    }

    awaitInOrder(tasks, 0, [this, done = std::move(done)] {
        auto& composition = session_.compositionController();
        const bool saves = activeRuntimeWorkspace != WorkspaceKind::craft && visualRepository_ &&
                           composition.hasUnsavedChanges() &&
                           composition.document().origin == VisualDocumentOrigin::user;
        if (!saves) return finishTermination(done);
        composition.markSaving();
        visualRepository_->saveVisual(composition.document(), [this, done](VisualRepository::Failure failure) {
            auto& composition = session_.compositionController();
            if (failure) composition.markSaveFailed(*failure);
            else composition.markSaved();
            finishTermination(done);
        });
    });
}

void AppCoordinator::finishTermination(Done done)
{
    if (audienceWindow_) audienceWindow_->close();
    // The store stops on the main loop; what is posted after it runs once it has.
    craftStore_->deactivate();
    session_.executor().post(guarded([this, done = std::move(done)] {
        session_.stop([done] {
            if (done) done();
        });
    }));
}

} // namespace velorama
