/*
 * Applies a placement preset to its own copy of a transform: the position is centred first, then
 * the switch changes only the further fields that preset owns.
 */
#include "composition/editor/LayerPlacementPreset.h"

namespace velorama::editor {

LayerTransform placedTransform(LayerTransform transform, LayerPlacementPreset preset)
{
    transform.positionX = 0.5;
    transform.positionY = 0.5;
    switch (preset) {
    case LayerPlacementPreset::center: break;
    case LayerPlacementPreset::fit:
        transform.scaleX = 0.72;
        transform.scaleY = 0.72;
        break;
    case LayerPlacementPreset::reset:
        transform.anchorX = 0.5;
        transform.anchorY = 0.5;
        transform.scaleX = 1;
        transform.scaleY = 1;
        transform.rotationDegrees = 0;
        transform.opacity = 1;
        break;
    }
    // Fields the preset left alone are clamped here too.
    transform.clamp();
    return transform;
}

} // namespace velorama::editor
