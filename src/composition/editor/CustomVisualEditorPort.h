#pragma once

// What the whole Custom Visual editor needs of the application beyond the
// inspector's port: whether a document is one of the user's saved looks, the
// coordinator's commands of the header and of file drops, closing the editor,
// and the live picture drawn for the editor. The coordinator gives it through
// its adapter in the workspace; tests give a port that records the calls.
// Main thread only.

#include "composition/editor/CompositionEditorPort.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <vector>

namespace velorama::ui {
class PreviewSurfaceView;
}

namespace velorama::editor {

class CustomVisualEditorPort : public CompositionEditorPort {
public:
    virtual bool isSavedLook(const Uuid& documentID) const = 0;
    virtual void presentAddMediaPanel() = 0;
    virtual void presentSaveCustomVisualDialog() = 0;
    // Writes the open saved look back to the library; returns at once.
    virtual void saveVisual() = 0;
    virtual void closeEditor() = 0;
    // Files dropped at a normalised canvas point: with the saved-look rules,
    // or imported as they are (every image, animated image or video).
    virtual void addMediaFiles(std::vector<std::filesystem::path> files, double x, double y) = 0;
    virtual void importMediaLayer(std::vector<std::filesystem::path> files, double x, double y) = 0;
    // The session's picture in the editor's role; none leaves the canvas dark.
    virtual ui::PreviewSurfaceView* preview() { return nullptr; }
};

} // namespace velorama::editor
