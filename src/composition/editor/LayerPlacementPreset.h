#pragma once

// The inspector's placement buttons for media layers. Each centres the layer;
// "Fit" also scales it to 0.72 (the editor then sets its sizing to fit), and
// "Reset" also centres its anchor and clears scale, rotation and opacity.

#include "model/catalog/VisualLayer.h"

namespace velorama::editor {

enum class LayerPlacementPreset { center, fit, reset };

// The transform the preset gives, clamped to what a transform may hold.
LayerTransform placedTransform(LayerTransform transform, LayerPlacementPreset preset);

} // namespace velorama::editor
