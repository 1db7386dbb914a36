#pragma once

// The inspector's Layer tab for one layer: GENERAL (name, Visible, Solo), the
// content inspector, MUSIC RESPONSE for image and animated-image layers,
// TRANSFORM (placement buttons for media layers, the six sliders and the
// Anchor group), COMPOSITING (blend and sizing) and CROP. The layer is looked
// up afresh for every read and every write; without one the view is empty
// and writes do nothing. Every change goes through the composition
// controller, which leaves a locked layer alone: a toggle, picker or button
// is one named step, a slider drag one step when it ends (a transform drag
// "Transform Layer", a crop drag "Crop Layer"). Main thread only.

#include "composition/editor/CompositionContentInspector.h"
#include "composition/editor/CompositionEditorPort.h"
#include "composition/editor/EditorControls.h"
#include "composition/editor/SavedLookMusicResponseControls.h"

namespace velorama::editor {

class CompositionLayerInspectorContent {
public:
    static constexpr const char* transformHint = "Drag on the canvas. The corner scales; the top handle rotates.";

    CompositionLayerInspectorContent(CompositionEditorPort& port, Uuid layerID,
                                     CompositionContentInspector::Uptime uptime = {});

    const Uuid& layerID() const { return layerID_; }
    // The name field keeps its draft only while it has the focus.
    void setLayerID(Uuid layerID);

    void setGlyphCoverage(EditorGlyphCoverage* coverage);

    // The sections, `editorSectionsGap` apart; nothing when no layer has the id.
    void draw();

private:
    CompositionController& controller();
    const VisualLayer* currentLayer();
    void drawGeneral(const VisualLayer& layer);
    void drawTransform(const VisualLayer& layer);
    void transformRow(const char* title, double LayerTransform::*field, double value, EditorRange range,
                      double multiplier, const char* suffix);
    void drawCompositing(const VisualLayer& layer);
    void drawCrop(const VisualLayer& layer);

    CompositionEditorPort& port_;
    Uuid layerID_;
    EditorControls controls_;
    CompositionContentInspector content_;
    SavedLookMusicResponseControls music_;
};

} // namespace velorama::editor
