/*
 * Runs the editing canvas frame by frame. draw() drops a drag whose layer lost the selection,
 * paints the picture, places one invisible button over it, lets followPointer() turn pointer
 * movement into a transform for the controller, and then has drawOverlay() paint the box on the
 * result. press_ holds where the button went down, and interactionOrigin_ the transform the drag
 * started from; the latter is set while a transform interaction is open on the controller. Dropped
 * files take another path: takeDrop() tests them against the rectangle stored by the last draw()
 * and handleFileDrop() posts the import.
 */
#include "composition/editor/CompositionCanvas.h"

#include "platform/Localization.h"
#include "platform/MainExecutor.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/PreviewSurfaceView.h"
#include "ui/WidgetProbe.h"

#include <algorithm>
#include <cmath>

namespace velorama::editor {

namespace {

constexpr float canvasCornerRadius = 16;
constexpr float boxCornerRadius = 4;
constexpr float outlineWidth = 1.5f;
constexpr float dashOn = 6;
constexpr float dashOff = 4;
constexpr float anchorDiameter = 7;

ImU32 colour(ImVec4 c, float opacity = 1) { return ImGui::GetColorU32(ImVec4{c.x, c.y, c.z, c.w * opacity}); }

ImVec2 plus(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
ImVec2 minus(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
float length(ImVec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The outline of a W × H rounded rectangle in its own frame, clockwise from the top edge.
std::vector<ImVec2> roundedOutline(float width, float height, float radius)
{
    // A radius above half of either side would make the corner arcs overlap, so a box 6 points
    // wide gets at most 3.
    radius = std::min({radius, width / 2, height / 2});
    std::vector<ImVec2> points;
    const ImVec2 centres[4] = {{width - radius, radius}, {width - radius, height - radius},
                               {radius, height - radius}, {radius, radius}};
    for (int corner = 0; corner < 4; ++corner) {
        // With y pointing down, growing angles run clockwise: the top right corner sweeps from
        // straight up to straight right, and each later corner starts a quarter turn further on.
        const float from = float(-M_PI / 2 + corner * M_PI / 2);
        // Five points per corner include both ends of the arc, so the straight sides come from
        // joining one corner's last point to the next corner's first.
        for (int step = 0; step <= 4; ++step) {
            const float a = from + float(step) * float(M_PI / 2) / 4;
            points.push_back({centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
        }
    }
    // dashed() draws between neighbouring points, so the first point is repeated to close the left
    // side.
    points.push_back(points.front());
    return points;
}

// Strokes a closed polyline in dashes of `on` drawn and `off` left out.
void dashed(ImDrawList& list, const std::vector<ImVec2>& points, ImU32 ink, float width, float on, float off)
{
    // The dash state lives outside the loop over segments so that the pattern runs on around
    // corners. On a 13 point segment with 6 on and 4 off it draws 6, skips 4 and draws 3, and the
    // next segment starts with the remaining 3 of that dash.
    bool drawing = true;
    float left = on;
    for (size_t i = 1; i < points.size(); ++i) {
        ImVec2 a = points[i - 1];
        const ImVec2 b = points[i];
        float segment = length(minus(b, a));
        while (segment > 0) {
            const float step = std::min(left, segment);
            const float t = step / segment;
            const ImVec2 c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (drawing) list.AddLine(a, c, ink, width);
            a = c;
            segment -= step;
            left -= step;
            if (left <= 0) {
                drawing = !drawing;
                left = drawing ? on : off;
            }
        }
    }
}

} // namespace

CompositionCanvas::CompositionCanvas(CustomVisualEditorPort& port, bool restrictsToSavedLookMedia)
    : port_(port), restrictsToSavedLookMedia_(restrictsToSavedLookMedia)
{
}

// Closes an open transform interaction on the controller, so the port must still be alive when the
// canvas is destroyed.
CompositionCanvas::~CompositionCanvas() { endInteraction(); }

// Applies the session's modulated property values for this layer, if it has an entry, to give the
// layer as it is shown. The result is for measuring and drawing; drags start from the document's
// transform instead.
VisualLayer CompositionCanvas::displayedLayer(const VisualLayer& layer) const
{
    static const std::map<std::string, double> none;
    const auto& values = port_.session().state().modulation.layerProperties;
    const auto found = values.find(layer.id);
    return layer.applyingLayerProperties(found == values.end() ? &none : &found->second);
}

void CompositionCanvas::draw(ImVec2 size)
{
    CompositionController& controller = port_.session().compositionController();
    const std::optional<VisualLayer> selected = controller.selectedLayer();
    // A drag whose layer is no longer the selected one (the selection moved,
    // the layer went) ends here rather than lingering for a later drag.
    if (interactionOrigin_ && (!selected || selected->id != interactionOrigin_->layer)) endInteraction();
    // A press still below the drag threshold has no origin yet, so the check above misses it and
    // it is dropped here.
    if (press_ && (!selected || selected->id != press_->layer)) press_.reset();

    const ImVec2 min = ImGui::GetCursorScreenPos();
    lastMin_ = min;
    lastSize_ = size;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImVec2 max = plus(min, size);
    list.AddRectFilled(plus(min, {0, 8}), plus(max, {0, 8}), colour({0, 0, 0, 1}, 0.34f), canvasCornerRadius);
    if (ui::PreviewSurfaceView* preview = port_.preview()) {
        preview->draw(size);
    } else {
        list.AddRectFilled(min, max, colour({0, 0, 0, 1}), canvasCornerRadius);
    }
    ImGui::SetCursorScreenPos(min);
    // followPointer() and drawOverlay() ask ImGui about the last item, which has to be this
    // button, so no other item may be submitted between here and those calls. ImGui does not
    // accept a zero size, hence the minimum of 1.
    ImGui::InvisibleButton("canvas", {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
    ui::WidgetProbe::recordLastItem("canvas");

    list.PushClipRect(min, max, true);
    // The pointer comes first so that the overlay drawn next already shows this frame's change.
    // When the selected layer is hidden during a drag, the branch below closes the interaction,
    // since followPointer() no longer runs to see the release.
    if (selected && selected->isVisible) {
        followPointer(min, size, *selected);
        drawOverlay(list, min, size, *selected);
    } else if (press_) {
        if (press_->begun) endInteraction();
        press_.reset();
    }
    if (isDropTargeted_) {
        list.AddRectFilled(min, max, colour(ui::DirectTheme::accentWarm, 0.06f), canvasCornerRadius);
    }
    list.PopClipRect();
    if (isDropTargeted_)
        list.AddRect(plus(min, {1, 1}), minus(max, {1, 1}), colour(ui::DirectTheme::accentWarm), canvasCornerRadius,
                     0, 2);
    else
        list.AddRect(plus(min, {0.5f, 0.5f}), minus(max, {0.5f, 0.5f}), colour(ui::DirectTheme::hairline),
                     canvasCornerRadius, 0, 1);
}

// Measures the box as displayed, takes a new press on one of its parts, and then either ends the
// press or passes the pointer on to change().
void CompositionCanvas::followPointer(ImVec2 min, ImVec2 size, const VisualLayer& layer)
{
    const VisualDocument& document = port_.session().compositionController().document();
    const VisualLayer displayed = displayedLayer(layer);
    box_ = layerBox(displayed, size, document.canvasWidth, document.canvasHeight);
    // The layer's position is the point its anchor sits on, so this is the centre that a rotation
    // drag turns about, in canvas points.
    pivot_ = {float(size.x * displayed.transform.positionX), float(size.y * displayed.transform.positionY)};
    const ImVec2 pointer = minus(ImGui::GetIO().MousePos, min);

    // A locked layer takes no new press, though its box is still drawn, at half opacity.
    if (ImGui::IsItemActivated() && !layer.isLocked) {
        const BoxPart part = hitBoxPart(box_, pointer);
        if (part != BoxPart::none) press_ = Press{layer.id, part, pointer, pointer, false};
    }
    if (!press_) return;
    // Covers both a release and ImGui taking the active state away from the button. A press that
    // never passed the threshold goes without touching the controller.
    if (!ImGui::IsItemActive() || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (press_->begun) endInteraction();
        press_.reset();
        return;
    }
    // Keeps a click from nudging the layer: 6 points across and 6 down is about 8.5 and does
    // nothing, while 8 and 6 is exactly 10 and begins the drag. The start point is kept, so the
    // first change covers the whole distance.
    if (!press_->begun && length(minus(pointer, press_->start)) < canvasDragThreshold) return;
    // A pointer held still sends the controller no repeated updates.
    if (press_->begun && pointer.x == press_->last.x && pointer.y == press_->last.y) return;
    press_->begun = true;
    press_->last = pointer;
    change(layer, pointer, size);
}

// Opens the controller's interaction on the first change of a drag and returns the same starting
// transform for later ones. The reference points into interactionOrigin_ and is dead after
// endInteraction().
const LayerTransform& CompositionCanvas::beginInteractionIfNeeded(const VisualLayer& layer)
{
    if (interactionOrigin_ && interactionOrigin_->layer != layer.id) endInteraction();
    if (!interactionOrigin_) {
        // Stores the document's transform rather than the displayed one; otherwise modulated
        // values would be written into the document by the drag.
        interactionOrigin_ = InteractionOrigin{layer.id, layer.transform};
        port_.session().compositionController().beginTransformInteraction();
    }
    return interactionOrigin_->transform;
}

void CompositionCanvas::change(const VisualLayer& layer, ImVec2 current, ImVec2 size)
{
    // Each change is computed from the origin and the total pointer travel, not from the previous
    // change, so rounding and snapping do not build up over a drag.
    const LayerTransform origin = beginInteractionIfNeeded(layer);
    LayerTransform next;
    switch (press_->part) {
    case BoxPart::body: {
        const MoveResult moved = movedTransform(origin, press_->start, current, size);
        snapsX_ = moved.snapsX;
        snapsY_ = moved.snapsY;
        next = moved.transform;
        break;
    }
    case BoxPart::scale: next = scaledTransform(origin, press_->start, current, size); break;
    case BoxPart::rotation: next = rotatedTransform(origin, press_->start, current, pivot_); break;
    case BoxPart::none: return;
    }
    port_.session().compositionController().updateInteractiveTransform(layer.id, next);
}

// Can be called at any time: without an origin it just clears the press and the guides, so each
// begin on the controller is matched by one end.
void CompositionCanvas::endInteraction()
{
    press_.reset();
    snapsX_ = snapsY_ = false;
    if (!interactionOrigin_) return;
    // Cleared before the controller is told, so a nested call would find no drag and return.
    interactionOrigin_.reset();
    port_.session().compositionController().endTransformInteraction();
}

void CompositionCanvas::drawOverlay(ImDrawList& list, ImVec2 min, ImVec2 size, const VisualLayer& layer)
{
    // The box was measured before the drag moved the layer: measure it again as it now stands.
    const VisualDocument& document = port_.session().compositionController().document();
    const auto current = std::find_if(document.layers.begin(), document.layers.end(),
                                      [&](const VisualLayer& l) { return l.id == layer.id; });
    // Falls back to the caller's copy when the document no longer holds the layer.
    const VisualLayer& shown = current == document.layers.end() ? layer : *current;
    box_ = layerBox(displayedLayer(shown), size, document.canvasWidth, document.canvasHeight);
    const float opacity = shown.isLocked ? 0.5f : 1.0f;
    const ImVec2 centre = plus(min, {size.x / 2, size.y / 2});
    if (snapsX_)
        list.AddRectFilled({centre.x - 0.5f, min.y}, {centre.x + 0.5f, min.y + size.y},
                           colour(ui::DirectTheme::accentWarm, 0.85f));
    if (snapsY_)
        list.AddRectFilled({min.x, centre.y - 0.5f}, {min.x + size.x, centre.y + 0.5f},
                           colour(ui::DirectTheme::accentWarm, 0.85f));

    // Takes a point of the unrotated box to the screen, so everything below can be laid out as if
    // the box were upright.
    const auto at = [&](ImVec2 local) { return plus(min, box_.toCanvas(local)); };
    const float w = float(box_.width), h = float(box_.height);
    std::vector<ImVec2> outline = roundedOutline(w, h, boxCornerRadius);
    for (ImVec2& point : outline) point = at(point);
    dashed(list, outline, colour(ui::DirectTheme::accentWarm, opacity), outlineWidth, dashOn, dashOff);

    const float r = handleDiameter / 2;
    const ImU32 ring = colour({0, 0, 0, 1}, 0.65f * opacity);
    const ImVec2 scaleAt = at({w, h});
    list.AddCircleFilled(scaleAt, r, colour(ui::DirectTheme::accentWarm, opacity), 20);
    list.AddCircle(scaleAt, r, ring, 20, 1);
    ui::WidgetProbe::record("box.scale", minus(scaleAt, {r, r}), plus(scaleAt, {r, r}));

    // Must agree with the column in hitBoxPart(). The parts add up to 33 points centred 10 above
    // the edge: the bar runs from -26.5 to -8.5 and the knob's centre lies at 0.5, just inside the
    // box.
    const float columnTop = -rotationColumnOffset - (rotationBarLength + rotationGap + handleDiameter) / 2;
    list.AddLine(at({w / 2, columnTop}), at({w / 2, columnTop + rotationBarLength}),
                 colour(ui::DirectTheme::accentWarm, opacity), 1);
    const ImVec2 knob = at({w / 2, columnTop + rotationBarLength + rotationGap + r});
    list.AddCircleFilled(knob, r, colour(ui::DirectTheme::accent, opacity), 20);
    list.AddCircle(knob, r, ring, 20, 1);
    ui::WidgetProbe::record("box.rotation", minus(knob, {r, r}), plus(knob, {r, r}));

    const ImVec2 anchor = at({float(w * shown.transform.anchorX), float(h * shown.transform.anchorY)});
    list.AddCircleFilled(anchor, anchorDiameter / 2, colour({1, 1, 1, 1}, opacity), 12);
    list.AddCircle(anchor, anchorDiameter / 2, colour(ui::DirectTheme::accent, opacity), 12, 1);
    ui::WidgetProbe::record("box.anchor", minus(anchor, {3.5f, 3.5f}), plus(anchor, {3.5f, 3.5f}));

    // No tooltip shows while a press is held. The anchor is tested first because it usually lies
    // over the body, yet it is no handle: a press there is judged by hitBoxPart() alone.
    if (ImGui::IsItemHovered() && !press_) {
        const ImVec2 pointer = minus(ImGui::GetIO().MousePos, min);
        const ImVec2 local = box_.toLocal(pointer);
        const ImVec2 anchorLocal{float(w * shown.transform.anchorX), float(h * shown.transform.anchorY)};
        if (length(minus(local, anchorLocal)) <= anchorDiameter / 2)
            ImGui::SetTooltip("%s", localized("Layer anchor").c_str());
        else if (hitBoxPart(box_, pointer) == BoxPart::scale)
            ImGui::SetTooltip("%s", localized("Drag to scale").c_str());
        else if (hitBoxPart(box_, pointer) == BoxPart::rotation)
            ImGui::SetTooltip("%s", localized("Drag to rotate").c_str());
    }
}

bool CompositionCanvas::handleFileDrop(std::vector<std::filesystem::path> files, ImVec2 location, ImVec2 canvasSize)
{
    // Read before the list is moved into the task below.
    const bool hasFile = !files.empty();
    const ImVec2 point = normalizedCanvasPoint(location, canvasSize);
    CustomVisualEditorPort& port = port_;
    const bool restricts = restrictsToSavedLookMedia_;
    // The task captures the port and not the canvas, so the canvas may be gone when it runs, but
    // the port may not. The drop point is already normalised, so a later resize does not shift it.
    port_.session().executor().post([&port, restricts, files = std::move(files), point]() mutable {
        if (restricts) port.addMediaFiles(std::move(files), point.x, point.y);
        else port.importMediaLayer(std::move(files), point.x, point.y);
    });
    return hasFile;
}

bool CompositionCanvas::contains(ImVec2 p) const
{
    // Edges count as inside. The width test rejects drops before the first draw, when the stored
    // rectangle is still empty.
    return p.x >= lastMin_.x && p.y >= lastMin_.y && p.x <= lastMin_.x + lastSize_.x &&
           p.y <= lastMin_.y + lastSize_.y && lastSize_.x > 0;
}

std::optional<bool> CompositionCanvas::takeDrop(std::vector<std::filesystem::path> files, ImVec2 screenPoint)
{
    // The highlight goes out even when the drop lands outside the canvas.
    isDropTargeted_ = false;
    if (!contains(screenPoint)) return std::nullopt;
    return handleFileDrop(std::move(files), minus(screenPoint, lastMin_), lastSize_);
}

} // namespace velorama::editor
