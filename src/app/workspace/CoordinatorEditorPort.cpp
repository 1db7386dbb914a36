/*
 * Passes the editor's requests straight to the coordinator, which it holds by reference and which
 * must therefore outlive it.
 */
#include "app/workspace/CoordinatorEditorPort.h"

#include "app/coordinator/AppCoordinator.h"

namespace velorama::ui {

PerformanceSession& CoordinatorEditorPort::session() { return coordinator_.session(); }

void CoordinatorEditorPort::relinkMedia() { coordinator_.relinkMedia(); }

// Matches by id alone in a linear search, so a look whose contents have since been edited still
// counts as saved.
bool CoordinatorEditorPort::isSavedLook(const Uuid& documentID) const
{
    for (const VisualDocument& look : coordinator_.savedLooks())
        if (look.id == documentID) return true;
    return false;
}

void CoordinatorEditorPort::presentAddMediaPanel() { coordinator_.presentAddMediaPanel(); }

void CoordinatorEditorPort::presentSaveCustomVisualDialog() { coordinator_.presentSaveCustomVisualDialog(); }

void CoordinatorEditorPort::saveVisual() { coordinator_.saveVisual(); }

// Closing means lowering the coordinator's presented flag; the port itself destroys nothing.
void CoordinatorEditorPort::closeEditor() { coordinator_.isSavedLookLayerEditorPresented.set(false); }

void CoordinatorEditorPort::addMediaFiles(std::vector<std::filesystem::path> files, double x, double y)
{
    // The point is taken as normalized canvas coordinates, not pixels, and its range is not
    // checked here.
    coordinator_.addMediaFiles(std::move(files), NormalizedCanvasPoint{x, y});
}

void CoordinatorEditorPort::importMediaLayer(std::vector<std::filesystem::path> files, double x, double y)
{
    coordinator_.importMediaLayer(std::move(files), NormalizedCanvasPoint{x, y}, false);
}

} // namespace velorama::ui
