#pragma once

// The head of the inspector's column: the selected layer's kind icon, its
// name over its kind, and the lock button, the one control of the inspector
// that acts on a locked layer. Main thread only.

#include "model/catalog/VisualLayer.h"
#include "ui/VIconSymbol.h"

#include <string_view>

namespace velorama {
class CompositionController;
}

namespace velorama::editor {

// What the header shows for a layer.
struct InspectorIdentityLook {
    ui::VIconSymbol kindSymbol = ui::VIconSymbol::image;
    std::string_view kindTitle;      // English, the key of its localised text
    ui::VIconSymbol lockSymbol = ui::VIconSymbol::unlocked;
    std::string_view lockLabel;      // "Unlock Layer" or "Lock Layer"
    bool lockIsActive = false;

    bool operator==(const InspectorIdentityLook&) const = default;
};

InspectorIdentityLook inspectorIdentityLook(VisualLayerKind kind, bool isLocked);

class CompositionInspectorIdentity {
public:
    explicit CompositionInspectorIdentity(CompositionController& controller) : controller_(controller) {}

    // The header for a copy of the layer shown.
    void draw(const VisualLayer& layer);
    // What the last draw showed.
    const InspectorIdentityLook& shown() const { return shown_; }

private:
    CompositionController& controller_;
    InspectorIdentityLook shown_;
};

} // namespace velorama::editor
