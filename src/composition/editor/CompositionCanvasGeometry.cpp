/*
 * Converts between the document's normalised positions, canvas points and a layer's own rotated
 * frame. layerBox() builds the box that hitBoxPart() tests presses against, and the three drag
 * functions turn a start and a current pointer position into a new transform. They take the drag's
 * origin each time and keep no state, so the caller must hold that origin unchanged for the whole
 * drag.
 */
#include "composition/editor/CompositionCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace velorama::editor {

namespace {

double atLeastOne(double value) { return value <= 1 ? 1 : value; }

double distance(ImVec2 a, ImVec2 b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

} // namespace

ImVec2 fittedCanvasSize(double canvasWidth, double canvasHeight, ImVec2 viewport)
{
    const double aspect = canvasWidth / atLeastOne(canvasHeight);
    const double width = std::max(double(viewport.x) - 64, 1.0);
    const double height = std::max(double(viewport.y) - 64, 1.0);
    // The proportionally wider side decides the fit. A 1920 by 1080 document in a 1064 by 664
    // viewport has 1000 by 600 to fill; 1.78 exceeds 1.67, so it becomes 1000 by 562.5.
    if (aspect >= width / height) return {float(width), float(width / aspect)};
    return {float(height * aspect), float(height)};
}

ImVec2 normalizedCanvasPoint(ImVec2 location, ImVec2 canvasSize)
{
    const auto axis = [](float value, float size) {
        const double x = double(value) / atLeastOne(size);
        // NaN is tested first because clamp would let it through.
        return float(std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0));
    };
    return {axis(location.x, canvasSize.x), axis(location.y, canvasSize.y)};
}

ImVec2 LayerBox::toCanvas(ImVec2 local) const
{
    const double x = local.x - width / 2, y = local.y - height / 2;
    const double c = std::cos(radians), s = std::sin(radians);
    return {float(centre.x + x * c - y * s), float(centre.y + x * s + y * c)};
}

ImVec2 LayerBox::toLocal(ImVec2 canvas) const
{
    const double x = canvas.x - centre.x, y = canvas.y - centre.y;
    const double c = std::cos(radians), s = std::sin(radians);
    // The inverse of toCanvas(): the same angle turned the other way, then the origin moved back
    // from the centre to the corner.
    return {float(x * c + y * s + width / 2), float(-x * s + y * c + height / 2)};
}

LayerBox layerBox(const VisualLayer& displayed, ImVec2 view, double canvasWidth, double canvasHeight)
{
    const ContentSize content = displayed.contentSize({canvasWidth, canvasHeight});
    const LayerTransform& t = displayed.transform;
    LayerBox box;
    box.width = std::max(t.scaleX * view.x * content.width / atLeastOne(canvasWidth), 1.0);
    box.height = std::max(t.scaleY * view.y * content.height / atLeastOne(canvasHeight), 1.0);
    box.radians = t.rotationDegrees * M_PI / 180;
    // The vector from the anchor to the box's centre, rotated with the box so the anchor stays on
    // the layer's position. An anchor of 0 on a box 200 wide puts the centre 100 to the right
    // before rotation; 0.5 gives no offset.
    const double kx = box.width * (0.5 - t.anchorX), ky = box.height * (0.5 - t.anchorY);
    const double c = std::cos(box.radians), s = std::sin(box.radians);
    box.centre = {float(view.x * t.positionX + kx * c - ky * s), float(view.y * t.positionY + kx * s + ky * c)};
    return box;
}

BoxPart hitBoxPart(const LayerBox& box, ImVec2 canvasPoint)
{
    // In the box's own frame the parts are upright, whatever the rotation.
    const ImVec2 p = box.toLocal(canvasPoint);
    const float r = handleDiameter / 2;
    const float mid = float(box.width / 2);
    // The column, centred rotationColumnOffset above the top edge: bar, gap, knob.
    const float columnTop = -rotationColumnOffset - (rotationBarLength + rotationGap + handleDiameter) / 2;
    const float barBottom = columnTop + rotationBarLength;
    const ImVec2 knob{mid, barBottom + rotationGap + r};
    const bool onBar = std::abs(p.x - mid) <= 0.5f && p.y >= columnTop && p.y <= barBottom;
    if (onBar || distance(p, knob) <= r) return BoxPart::rotation;
    if (distance(p, {float(box.width), float(box.height)}) <= r) return BoxPart::scale;
    if (p.x >= 0 && p.y >= 0 && p.x <= box.width && p.y <= box.height) return BoxPart::body;
    return BoxPart::none;
}

MoveResult movedTransform(const LayerTransform& origin, ImVec2 start, ImVec2 current, ImVec2 view)
{
    const double x = origin.positionX + (double(current.x) - start.x) / atLeastOne(view.x);
    const double y = origin.positionY + (double(current.y) - start.y) / atLeastOne(view.y);
    // A position of 0.49 snaps to 0.5 and 0.48 does not. The unsnapped value is recomputed from
    // the origin, so pulling further releases the snap.
    MoveResult result{origin, std::abs(x - 0.5) < canvasSnapDistance, std::abs(y - 0.5) < canvasSnapDistance};
    result.transform.positionX = result.snapsX ? 0.5 : x;
    result.transform.positionY = result.snapsY ? 0.5 : y;
    return result;
}

LayerTransform scaledTransform(const LayerTransform& origin, ImVec2 start, ImVec2 current, ImVec2 view)
{
    const ImVec2 pivot{float(view.x * origin.positionX), float(view.y * origin.positionY)};
    // The ratio of distances to the anchor point: a press 50 points away dragged to 75 gives 1.5,
    // and both scales grow by it, keeping their proportion until one meets the floor.
    const double f = distance(current, pivot) / atLeastOne(distance(start, pivot));
    LayerTransform result = origin;
    result.scaleX = std::max(origin.scaleX * f, canvasScaleFloor);
    result.scaleY = std::max(origin.scaleY * f, canvasScaleFloor);
    return result;
}

LayerTransform rotatedTransform(const LayerTransform& origin, ImVec2 start, ImVec2 current, ImVec2 pivot)
{
    // With y downward a growing angle is clockwise on screen: dragging from right of the pivot to
    // directly below it adds 90 degrees.
    const double a0 = std::atan2(double(start.y) - pivot.y, double(start.x) - pivot.x);
    const double a1 = std::atan2(double(current.y) - pivot.y, double(current.x) - pivot.x);
    LayerTransform result = origin;
    result.rotationDegrees = origin.rotationDegrees + (a1 - a0) * 180 / M_PI;
    return result;
}

} // namespace velorama::editor
