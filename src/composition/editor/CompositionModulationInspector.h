#pragma once

// The Animate tab of a layer: the modulation mappings that act on it, one card
// each, and the "Mapping" button that adds one. A layer lists the mappings
// whose target is one of its properties; the generated layer also lists the
// document-wide ones (world parameters, global intensity). Keeps no document
// state: the list follows the controller's document at every draw. Main
// thread only.

#include "composition/editor/EditorControls.h"
#include "composition/editor/ModulationMappingCard.h"
#include "composition/editor/ModulationMappingRules.h"

#include <vector>

namespace velorama {
class CompositionController;
}

namespace velorama::editor {

class CompositionModulationInspector {
public:
    CompositionModulationInspector(CompositionController& controller, Uuid layerID);

    const Uuid& layerID() const { return layerID_; }
    void setLayerID(Uuid layerID) { layerID_ = layerID; }

    void draw();
    // What "Mapping" does: appends a new mapping as one "Add Modulation".
    void addMapping();
    ModulationMappingCard& card() { return card_; }

private:
    void drawHeader();
    void drawEmptyState();

    CompositionController& controller_;
    Uuid layerID_;
    EditorControls controls_;
    ModulationMappingCard card_;
    // Reused from frame to frame.
    std::vector<size_t> positions_;
    std::vector<Uuid> listed_;
};

} // namespace velorama::editor
