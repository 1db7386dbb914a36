#pragma once

// The arithmetic of the editor's canvas: fitting the document canvas into the
// viewport, turning a drop location into a normalised canvas point, the
// selection box of a layer as it is drawn, and the transforms the three handle
// drags build. All lengths are in points of the canvas view (origin at its
// top-left corner, y downward); sizes of 1 or less count as 1 in divisions.
// Pure functions, no ImGui.

#include "model/catalog/VisualLayer.h"

#include <imgui.h>

namespace velorama::editor {

// The canvas size at zoom 1 in a viewport of `viewport` points: the document's
// aspect fitted into the viewport less 32 points of padding on every side.
ImVec2 fittedCanvasSize(double canvasWidth, double canvasHeight, ImVec2 viewport);

// `location` divided by `canvasSize`, each coordinate held in 0…1.
ImVec2 normalizedCanvasPoint(ImVec2 location, ImVec2 canvasSize);

// The selection box of a displayed layer in a canvas view of `view` points
// showing a document canvas of cw × ch pixels: W × H points, rotated by
// `radians` about its centre.
struct LayerBox {
    double width = 1;
    double height = 1;
    double radians = 0;
    ImVec2 centre;
    // A point of the box's own frame (origin at its top-left corner, before
    // rotation) in canvas points, and back.
    ImVec2 toCanvas(ImVec2 local) const;
    ImVec2 toLocal(ImVec2 canvas) const;
};
LayerBox layerBox(const VisualLayer& displayed, ImVec2 view, double canvasWidth, double canvasHeight);

// The parts of the box a press can land on, front-most first.
enum class BoxPart { none, rotation, scale, body };
// Which part takes a press at `canvasPoint`: the rotation column's bar and
// knob (not the gap), the scale handle's circle, then the whole body.
BoxPart hitBoxPart(const LayerBox& box, ImVec2 canvasPoint);

inline constexpr double canvasSnapDistance = 0.012;
inline constexpr double canvasScaleFloor = 0.01;
inline constexpr float canvasDragThreshold = 10;
// The rotation column: its centre above the top edge, bar, gap and knob.
inline constexpr float rotationColumnOffset = 10;
inline constexpr float rotationBarLength = 18;
inline constexpr float rotationGap = 3;
inline constexpr float handleDiameter = 12;

struct MoveResult {
    LayerTransform transform;
    bool snapsX = false;
    bool snapsY = false;
};
// Each builds a whole transform from the drag's origin.
MoveResult movedTransform(const LayerTransform& origin, ImVec2 start, ImVec2 current, ImVec2 view);
LayerTransform scaledTransform(const LayerTransform& origin, ImVec2 start, ImVec2 current, ImVec2 view);
LayerTransform rotatedTransform(const LayerTransform& origin, ImVec2 start, ImVec2 current, ImVec2 pivot);

} // namespace velorama::editor
