#pragma once

// The sections of a text layer: "TEXT" (the words, font, weight, alignment,
// size, tracking, line spacing and fill colour), then "STROKE", "SHADOW" and
// "GLOW", each switched on and off and tuned when on. Pickers, toggles and
// committed texts are one named change each; slider drags and colour drags
// are live edits recorded as one change when they end. Every edit starts from
// the layer's text content, or the default content when it has none.

#include "composition/editor/EditorControls.h"
#include "model/catalog/VisualLayer.h"

namespace velorama {
class CompositionController;
}

namespace velorama::editor {

class CompositionTextInspector {
public:
    CompositionTextInspector(CompositionController& controller, EditorControls& controls)
        : controller_(controller), controls_(controls)
    {
    }

    // Draws the four sections for the layer as given (a copy the caller took
    // before any change of this frame).
    void draw(const VisualLayer& layer);

private:
    void drawText(const VisualLayer& layer);
    void drawStroke(const VisualLayer& layer);
    void drawShadow(const VisualLayer& layer);
    void drawGlow(const VisualLayer& layer);
    void textRow(const VisualLayer& layer, const char* title, double TextLayerContent::*field, EditorRange range);
    void effectToggle(const char* probeName, const Uuid& layer, bool present, const std::function<void(TextLayerContent&, bool)>& toggle);
    void effectRow(const Uuid& layer, const char* title, double value, EditorRange range,
                   const std::function<void(TextLayerContent&, double)>& set);
    void colorRow(const Uuid& layer, const char* title, const char* changeName, ImVec4 shown,
                  const std::function<void(TextLayerContent&, ImVec4)>& set);

    CompositionController& controller_;
    EditorControls& controls_;
};

} // namespace velorama::editor
