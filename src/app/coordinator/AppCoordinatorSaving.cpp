// Saving the composition into the visual library, and the menu's save.

#include "app/coordinator/AppCoordinator.h"

#include "session/CompositionController.h"
#include "session/PerformanceSession.h"

namespace velorama {

void AppCoordinator::saveVisual(Done done)
{
    if (!visualRepository_) {
        if (done) done();
        return;
    }
    CompositionController& composition = session_.compositionController();
    VisualDocument document = composition.document();
    if (document.origin == VisualDocumentOrigin::builtIn) {
        transientNotice.set(std::string(kBuiltInPreserved));
        if (done) done();
        return;
    }
    composition.markSaving();
    const auto fail = [this](const std::string& message, const Done& done) {
        session_.compositionController().markSaveFailed(message);
        libraryError.set(message);
        if (done) done();
    };
    visualRepository_->saveVisual(document, guarded([this, document, done, fail](VisualRepository::Failure failure) {
        if (failure) return fail(*failure, done);
        // The library stamps its own copy with the time of writing; what
        // matters is whether the user edited after handing this one over.
        CompositionController& composition = session_.compositionController();
        if (composition.document() == document) composition.markSaved();
        visualRepository_->clearRecoverySession(guarded([this, done, fail](VisualRepository::Failure failure) {
            if (failure) return fail(*failure, done);
            recoveryDocument.set(std::nullopt);
            loadLibrary(done);
        }));
    }));
}

void AppCoordinator::saveFromMenu()
{
    if (selectedWorkspace.get() == WorkspaceKind::craft) return saveCraftDocument();
    saveVisual();
}

} // namespace velorama
