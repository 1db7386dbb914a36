#pragma once

// The editor's left-hand pane: the imported layers (images and animated
// images) front to back, one row each, the locked base row of the production
// visual, and a footer to duplicate, delete and add layers. It keeps no state:
// rows are rebuilt from the controller's document every frame, and every
// action goes through a named operation of the controller or the port.
// Main thread only.

#include "composition/editor/CustomVisualEditorPort.h"
#include "model/catalog/VisualDocument.h"

#include <string>
#include <vector>

namespace velorama::editor {

inline constexpr size_t importedLayerLimit = 5;

// The image and animated-image layers by zIndex, highest first; equal
// zIndex keeps document order.
std::vector<const VisualLayer*> importedLayers(const VisualDocument& document);

// A row's second line: the media's file name, the trimmed text or the world's
// subtitle, with "Missing media", "Empty text" or "Generated visual" in their place.
std::string compositionLayerSubtitle(const VisualLayer& layer);

// The context menu of a row, in order; a divider lies before "Duplicate".
enum class LayerMenuAction { hide, show, unsolo, solo, unlock, lock, duplicate, remove };
struct LayerMenuItem {
    LayerMenuAction action;
    std::string title;
    bool enabled = true;
};
std::vector<LayerMenuItem> compositionLayerMenu(const VisualLayer& layer, size_t importedCount);
void performLayerMenuAction(CompositionEditorPort& port, const VisualLayer& layer, LayerMenuAction action);

class CompositionLayerList {
public:
    static constexpr float minimumWidth = 225;
    static constexpr float idealWidth = 250;
    static constexpr float maximumWidth = 310;

    explicit CompositionLayerList(CustomVisualEditorPort& port) : port_(port) {}

    // The pane, filling the current child window.
    void draw(const std::vector<const VisualLayer*>& imported);

private:
    void drawRow(const VisualLayer& layer, size_t importedCount, bool selected);
    void drawBaseRow(const VisualLayer& layer);
    void drawFooter(size_t importedCount);

    CustomVisualEditorPort& port_;
};

} // namespace velorama::editor
