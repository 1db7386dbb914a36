#pragma once

// The editor's middle column: a header with the document's canvas size and a
// zoom choice, the canvas fitted into a scroll area that scrolls only where
// the zoomed canvas is larger than the viewport, and a footer with the drop
// hint and the selected layer's name. The zoom is the pane's own and starts at
// Fit. Main thread only.

#include "composition/editor/CompositionCanvas.h"
#include "model/catalog/VisualDocument.h"

#include <string>

namespace velorama::editor {

struct CanvasZoomChoice {
    const char* title;
    double zoom;
};
inline constexpr CanvasZoomChoice canvasZoomChoices[] = {{"50%", 0.5}, {"75%", 0.75}, {"Fit", 1.0}, {"125%", 1.25}};

// "1920 × 1080": whole numbers without grouping.
std::string canvasSizeText(int64_t width, int64_t height);

class CompositionCanvasPane {
public:
    static constexpr float minimumWidth = 520;

    CompositionCanvasPane(CustomVisualEditorPort& port, bool restrictsToSavedLookMedia)
        : port_(port), canvas_(port, restrictsToSavedLookMedia)
    {
    }

    // The pane, filling the current child window.
    void draw();

    double zoom() const { return zoom_; }
    void setZoom(double zoom) { zoom_ = zoom; }
    CompositionCanvas& canvas() { return canvas_; }

private:
    void drawHeader(const VisualDocument& document);
    void drawFooter();

    CustomVisualEditorPort& port_;
    CompositionCanvas canvas_;
    double zoom_ = 1.0;
};

} // namespace velorama::editor
