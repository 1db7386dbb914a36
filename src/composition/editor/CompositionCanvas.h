#pragma once

// The canvas of the Custom Visual editor: the session's live picture for the
// editor, the selection overlay of the selected visible layer (its dashed box,
// scale and rotation handles and anchor dot, and the centre guides while a
// move is held on them), the three handle drags, and the target of dropped
// media files.
//
// A drag starts from the layer's document transform and builds every change
// from it; the controller gathers the whole drag into one "Transform Layer"
// step. A drag also ends when the window loses the focus, the selection
// changes, its layer leaves the document or the editor closes, and its origin
// belongs to its own layer only, so an interrupted drag never moves another
// layer from a stale start. Main thread only.

#include "composition/editor/CompositionCanvasGeometry.h"
#include "composition/editor/CustomVisualEditorPort.h"

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace velorama::editor {

class CompositionCanvas {
public:
    CompositionCanvas(CustomVisualEditorPort& port, bool restrictsToSavedLookMedia);
    // Ends a drag still under way.
    ~CompositionCanvas();
    CompositionCanvas(const CompositionCanvas&) = delete;
    CompositionCanvas& operator=(const CompositionCanvas&) = delete;

    // Draws the canvas `size` points large at the cursor.
    void draw(ImVec2 size);

    // Starts importing `files` dropped at `location` (canvas points) on a canvas
    // of `canvasSize`, in a main-loop task; true when there was a file.
    bool handleFileDrop(std::vector<std::filesystem::path> files, ImVec2 location, ImVec2 canvasSize);
    // A drop at a point of the window: the canvas's only when the point lies on
    // it as last drawn. None when the canvas did not take it, else what
    // handleFileDrop returned.
    std::optional<bool> takeDrop(std::vector<std::filesystem::path> files, ImVec2 screenPoint);
    bool contains(ImVec2 screenPoint) const;

    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool targeted) { isDropTargeted_ = targeted; }

    // Ends the current drag, if any: one step for the controller, no origin left.
    void endInteraction();

    struct InteractionOrigin {
        Uuid layer;
        LayerTransform transform;
    };
    const std::optional<InteractionOrigin>& interactionOrigin() const { return interactionOrigin_; }
    bool snapsX() const { return snapsX_; }
    bool snapsY() const { return snapsY_; }
    // Where the canvas was drawn in the newest frame (screen points).
    ImVec2 lastMin() const { return lastMin_; }
    ImVec2 lastSize() const { return lastSize_; }

private:
    struct Press {
        Uuid layer;
        BoxPart part = BoxPart::none;
        ImVec2 start;
        ImVec2 last;
        bool begun = false;
    };

    void drawOverlay(ImDrawList& list, ImVec2 min, ImVec2 size, const VisualLayer& layer);
    void followPointer(ImVec2 min, ImVec2 size, const VisualLayer& layer);
    void change(const VisualLayer& layer, ImVec2 current, ImVec2 size);
    const LayerTransform& beginInteractionIfNeeded(const VisualLayer& layer);
    VisualLayer displayedLayer(const VisualLayer& layer) const;

    CustomVisualEditorPort& port_;
    bool restrictsToSavedLookMedia_;
    std::optional<InteractionOrigin> interactionOrigin_;
    bool snapsX_ = false;
    bool snapsY_ = false;
    bool isDropTargeted_ = false;
    std::optional<Press> press_;
    LayerBox box_;
    ImVec2 pivot_;
    ImVec2 lastMin_{0, 0};
    ImVec2 lastSize_{0, 0};
};

} // namespace velorama::editor
