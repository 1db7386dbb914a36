#pragma once

// The reactive scene that plays a world on the 2-D scene backend, of the class
// the world catalogue names for it (VisualSystemCatalog::reactiveSceneKind):
// the laser scene for the laser world, the geometry scene for the vector-line
// worlds, the particle scene for every other identifier. Never fails.

#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "visuals/worlds/ReactiveVisualScene.h"

#include <memory>

namespace velorama {

std::shared_ptr<ReactiveVisualScene> makeReactiveScene(const VisualSystemID& id, VisualQualityTier quality,
                                                       double width, double height);

} // namespace velorama
