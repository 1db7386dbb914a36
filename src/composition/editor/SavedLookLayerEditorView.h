#pragma once

// The Custom Visual editor, shown in place of the workspace's content: a
// header (title, counts, undo and redo, adding media, saving, Done) above the
// layer list, the canvas and the inspector side by side. It keeps no document
// of its own: everything shown is read from the composition controller each
// frame and every change goes through the controller or the port. Made each
// time the editor is shown (which runs the appear action), dropped when it
// closes. Main thread only.

#include "composition/editor/CompositionCanvasPane.h"
#include "composition/editor/CompositionInspector.h"
#include "composition/editor/CompositionLayerList.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace velorama::editor {

class SavedLookLayerEditorView {
public:
    static constexpr float headerHeight = 62;

    explicit SavedLookLayerEditorView(CustomVisualEditorPort& port, CompositionContentInspector::Uptime uptime = {});

    // A selected generated layer gives way to the front-most imported layer,
    // or to none; any other selection stays.
    void appear();
    // The whole editor, filling the current window.
    void draw();

    // "Done": ends a drag still under way and closes the editor; nothing is saved.
    void done();
    // The window lost the keyboard and pointer: a drag under way ends.
    void focusLost();
    // A drop of files at a point of the window. None when the point is not on
    // the canvas; otherwise whether the drop held a file.
    std::optional<bool> handleFileDrop(std::vector<std::filesystem::path> files, ImVec2 screenPoint);
    // Files are being dropped (SDL tells nothing about hovering).
    void dropBegan(ImVec2 screenPoint);

    std::vector<const VisualLayer*> importedLayers() const;
    CompositionCanvasPane& canvasPane() { return canvasPane_; }
    CompositionInspector& inspector() { return inspector_; }

private:
    void drawHeader(size_t importedCount);
    void handleDeleteKey();

    CustomVisualEditorPort& port_;
    CompositionLayerList layerList_;
    CompositionCanvasPane canvasPane_;
    CompositionInspector inspector_;
    float layersWidth_ = CompositionLayerList::idealWidth;
    float inspectorWidth_ = CompositionInspector::idealWidth;
};

} // namespace velorama::editor
