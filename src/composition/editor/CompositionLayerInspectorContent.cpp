/*
 * Draws the settings of one layer in ImGui and turns each edit into a call on the composition
 * controller. draw works through the sections in a fixed order and fetches the layer again between
 * them, since an edit in one section may change or remove it. The sections drawn here receive a
 * copy to display, while their callbacks hold the layer's id and write to the live document.
 * Sliders write while they move, between a begin and an end call; the other controls make their
 * calls at once when used.
 */
#include "composition/editor/CompositionLayerInspectorContent.h"

#include "composition/editor/LayerPlacementPreset.h"
#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/WidgetProbe.h"

#include <array>

namespace velorama::editor {

namespace {

void sectionsGap()
{
    // ImGui adds ItemSpacing.y after the dummy, so it is subtracted here and the next section
    // starts exactly editorSectionsGap below the present cursor.
    ImGui::Dummy({0, editorSectionsGap - ImGui::GetStyle().ItemSpacing.y});
}

// The position of a label must equal the value of its VisualBlendMode, because the picker's
// current row is the mode cast to an index.
constexpr std::array<const char*, 5> blendLabels{"Normal", "Add", "Screen", "Multiply", "Overlay"};
// Same rule for VisualContentMode, where the picked row is also cast straight back to the mode.
constexpr std::array<const char*, 4> sizingLabels{"Fit", "Fill", "Stretch", "Original"};

bool isPlaceable(VisualLayerKind kind)
{
    // Other kinds, such as text and generated, get the transform sliders without the placement
    // buttons and the canvas hint.
    return kind == VisualLayerKind::image || kind == VisualLayerKind::animatedImage || kind == VisualLayerKind::video;
}

bool isImage(VisualLayerKind kind) { return kind == VisualLayerKind::image || kind == VisualLayerKind::animatedImage; }

} // namespace

// music_ is handed controls_, which must stay declared ahead of it in the class: members are built
// in declaration order, whatever the initialiser list says.
CompositionLayerInspectorContent::CompositionLayerInspectorContent(CompositionEditorPort& port, Uuid layerID,
                                                                   CompositionContentInspector::Uptime uptime)
    : port_(port), layerID_(layerID), content_(port, layerID, std::move(uptime)),
      music_(port.session().compositionController(), controls_)
{
}

void CompositionLayerInspectorContent::setLayerID(Uuid layerID)
{
    // Both ids have to change together, or the content section would go on editing the former
    // layer. music_ needs no id, as draw passes it the layer.
    layerID_ = layerID;
    content_.setLayerID(layerID);
}

void CompositionLayerInspectorContent::setGlyphCoverage(EditorGlyphCoverage* coverage)
{
    controls_.setGlyphCoverage(coverage);
    content_.setGlyphCoverage(coverage);
}

CompositionController& CompositionLayerInspectorContent::controller()
{
    return port_.session().compositionController();
}

const VisualLayer* CompositionLayerInspectorContent::currentLayer()
{
    // The result points into the document's layers, so it must not be kept across a change to the
    // document; fetch it again instead.
    for (const VisualLayer& layer : controller().document().layers)
        if (layer.id == layerID_) return &layer;
    return nullptr;
}

void CompositionLayerInspectorContent::draw()
{
    const VisualLayer* found = currentLayer();
    // Leaving before PushID keeps the ImGui ID stack balanced.
    if (!found) return;
    ImGui::PushID("layer-inspector");
    // Each section takes its own copy: the changes made while drawing may move the document's layers.
    drawGeneral(VisualLayer(*found));
    if (currentLayer()) {
        sectionsGap();
        content_.draw();
    }
    // The kind comes from the fresh layer too, so the section follows a change made further up in
    // the same frame.
    if (const VisualLayer* layer = currentLayer(); layer && isImage(layer->kind)) {
        sectionsGap();
        music_.draw(VisualLayer(*layer));
    }
    if (const VisualLayer* layer = currentLayer()) {
        sectionsGap();
        drawTransform(VisualLayer(*layer));
    }
    if (const VisualLayer* layer = currentLayer()) {
        sectionsGap();
        drawCompositing(VisualLayer(*layer));
    }
    if (const VisualLayer* layer = currentLayer()) {
        sectionsGap();
        drawCrop(VisualLayer(*layer));
    }
    ImGui::PopID();
}

void CompositionLayerInspectorContent::drawGeneral(const VisualLayer& layer)
{
    // The callbacks capture this copy rather than a reference to the drawn layer, which is a
    // temporary that ends with this call.
    const Uuid id = layerID_;
    controls_.section("GENERAL", [&] {
        controls_.noteText(layer.name);
        controls_.textField(localized("Name"), layer.name, [this, id](const std::string& name) {
            controller().renameLayer(id, localized("Rename Layer"), name);
        });
        // The checkbox flips only this local. The document changes through updateLayer, and the
        // next frame reads it again, so an edit the controller refuses shows as the old state once
        // more.
        bool visible = layer.isVisible;
        const std::string visibleLabel = localized("Visible");
        if (ImGui::Checkbox(visibleLabel.c_str(), &visible))
            controller().updateLayer(id, localized("Edit Layer"), [visible](VisualLayer& l) { l.isVisible = visible; });
        // The probe takes the last submitted item, so it has to follow its widget directly. The
        // English key stays the same in every interface language.
        ui::WidgetProbe::recordLastItem("Visible");
        ImGui::SameLine();
        bool solo = layer.isSolo;
        const std::string soloLabel = localized("Solo");
        if (ImGui::Checkbox(soloLabel.c_str(), &solo))
            controller().updateLayer(id, localized("Edit Layer"), [solo](VisualLayer& l) { l.isSolo = solo; });
        ui::WidgetProbe::recordLastItem("Solo");
    });
}

// The member pointer lets one function serve every transform slider: value is what the row shows,
// and field is where a change is stored.
void CompositionLayerInspectorContent::transformRow(const char* title, double LayerTransform::*field, double value,
                                                    EditorRange range, double multiplier, const char* suffix)
{
    const Uuid id = layerID_;
    controls_.sliderRow(
        localized(title), value, range, multiplier, suffix,
        [this, id, field](double v) {
            const VisualLayer* layer = currentLayer();
            if (!layer) return;
            // The controller takes a whole transform, so the edit starts from the document's
            // present one. Using the copy that was drawn could put back older values of the other
            // fields.
            LayerTransform transform = layer->transform;
            transform.*field = v;
            controller().updateInteractiveTransform(id, transform);
        },
        [this](bool editing) {
            // Each begin needs its end: the interactive updates made between them belong to one
            // drag.
            if (editing) controller().beginTransformInteraction();
            else controller().endTransformInteraction();
        });
}

void CompositionLayerInspectorContent::drawTransform(const VisualLayer& layer)
{
    const Uuid id = layerID_;
    controls_.section("TRANSFORM", [&] {
        if (isPlaceable(layer.kind)) {
            const auto place = [this, id](LayerPlacementPreset preset) {
                const VisualLayer* current = currentLayer();
                if (!current) return;
                // The preset works from the transform as it is now, not from the copy being drawn.
                const LayerTransform placed = placedTransform(current->transform, preset);
                controller().setLayerTransform(id, localized("Transform Layer"), placed);
                // Center and reset are finished once the transform is set. Fit goes on to
                // fitLayer, which therefore finds the placed transform already in the document.
                if (preset == LayerPlacementPreset::fit) controller().fitLayer(id, localized("Fit Layer"));
            };
            const std::string center = localized("Center");
            const std::string fit = localized("Fit");
            const std::string reset = localized("Reset");
            // A button's ImGui id comes from its localized label, so this scope keeps the three
            // apart from other widgets with the same text.
            ImGui::PushID("placement");
            if (ImGui::SmallButton(center.c_str())) place(LayerPlacementPreset::center);
            ui::WidgetProbe::recordLastItem("Center");
            ImGui::SameLine(0, 8);
            if (ImGui::SmallButton(fit.c_str())) place(LayerPlacementPreset::fit);
            ui::WidgetProbe::recordLastItem("Fit");
            ImGui::SameLine(0, 8);
            if (ImGui::SmallButton(reset.c_str())) place(LayerPlacementPreset::reset);
            ui::WidgetProbe::recordLastItem("Reset");
            ImGui::PopID();
            const std::string hint = localized(transformHint);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1, 1, 1, 0.55f});
            // Zero makes ImGui wrap at the right edge of the window's content.
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(hint.c_str());
            ImGui::PopTextWrapPos();
            ui::WidgetProbe::recordLastText(hint);
            ImGui::PopStyleColor();
        }
        // These values belong to the caller's copy, so a placement button pressed above shows in
        // the sliders from the next frame on.
        const LayerTransform& t = layer.transform;
        transformRow("Position X", &LayerTransform::positionX, t.positionX, {-1, 2}, 1, "");
        transformRow("Position Y", &LayerTransform::positionY, t.positionY, {-1, 2}, 1, "");
        // The lower end of 0.01 means the sliders cannot reach a zero or negative scale.
        transformRow("Scale X", &LayerTransform::scaleX, t.scaleX, {0.01, 4}, 1, "");
        transformRow("Scale Y", &LayerTransform::scaleY, t.scaleY, {0.01, 4}, 1, "");
        transformRow("Rotation", &LayerTransform::rotationDegrees, t.rotationDegrees, {-180, 180}, 1, "\u00B0");
        // Opacity is stored from 0 to 1; the multiplier of 100 turns 0.5 into 50, to go with the
        // percent sign.
        transformRow("Opacity", &LayerTransform::opacity, t.opacity, {0, 1}, 100, "%");
        const std::string anchor = localized("Anchor");
        // Keyed apart from the layer, so another layer keeps the group's expansion.
        const bool open = ImGui::TreeNodeEx("##anchor", ImGuiTreeNodeFlags_None, "%s", anchor.c_str());
        ui::WidgetProbe::recordLastItem("Anchor");
        // TreeNodeEx pushes onto the ID stack only when it returns true, so TreePop belongs inside
        // this branch.
        if (open) {
            transformRow("Anchor X", &LayerTransform::anchorX, t.anchorX, {0, 1}, 1, "");
            transformRow("Anchor Y", &LayerTransform::anchorY, t.anchorY, {0, 1}, 1, "");
            ImGui::TreePop();
        }
    });
}

void CompositionLayerInspectorContent::drawCompositing(const VisualLayer& layer)
{
    const Uuid id = layerID_;
    controls_.section("COMPOSITING", [&] {
        // The picker's callback returns references into this array, so the strings need to outlive
        // the pickerRow call.
        std::array<std::string, blendLabels.size()> blends;
        for (size_t i = 0; i < blends.size(); ++i) blends[i] = localized(blendLabels[i]);
        const auto blend = controls_.pickerRow(localized("Blend"), size_t(layer.blendMode), blends.size(),
                                               [&](size_t i) -> const std::string& { return blends[i]; });
        // Empty means that nothing was picked in this frame, and no step is made.
        if (blend) {
            // Row 2 is labelled "Screen" and writes allVisualBlendModes[2], so that table has to
            // keep the same order as the labels.
            const VisualBlendMode mode = allVisualBlendModes[*blend];
            controller().updateLayer(id, localized("Edit Layer"), [mode](VisualLayer& l) { l.blendMode = mode; });
        }
        std::array<std::string, sizingLabels.size()> sizings;
        for (size_t i = 0; i < sizings.size(); ++i) sizings[i] = localized(sizingLabels[i]);
        const auto sizing = controls_.pickerRow(localized("Sizing"), size_t(layer.contentMode), sizings.size(),
                                                [&](size_t i) -> const std::string& { return sizings[i]; });
        if (sizing) {
            // There is no table here: row 3, "Original", becomes the mode whose value is 3.
            const auto mode = VisualContentMode(*sizing);
            controller().updateLayer(id, localized("Edit Layer"), [mode](VisualLayer& l) { l.contentMode = mode; });
        }
    });
}

void CompositionLayerInspectorContent::drawCrop(const VisualLayer& layer)
{
    const Uuid id = layerID_;
    const auto row = [&](const char* title, double VisualLayer::*field) {
        // Unlike transformRow, a crop value is written alone through its member pointer, so there
        // is no need to read the layer first.
        controls_.sliderRow(
            localized(title), layer.*field, {0, 0.95}, 1, "",
            [this, id, field](double v) { controller().setLayerValueLive(id, field, v); },
            [this](bool editing) {
                // The transaction opens when the drag starts and gets its name only at the commit.
                if (editing) controller().beginEditTransaction();
                else controller().commitEditTransaction(localized("Crop Layer"));
            });
    };
    controls_.section("CROP", [&] {
        row("Left", &VisualLayer::cropLeft);
        row("Top", &VisualLayer::cropTop);
        row("Right", &VisualLayer::cropRight);
        row("Bottom", &VisualLayer::cropBottom);
    });
}

} // namespace velorama::editor
