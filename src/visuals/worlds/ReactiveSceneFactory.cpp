/*
 * Chooses the concrete scene class by the kind the catalogue gives for an identifier and returns a
 * new instance through the shared base type, with quality and size passed on unchanged.
 */
#include "visuals/worlds/ReactiveSceneFactory.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/worlds/GeometryVisualScene.h"
#include "visuals/worlds/LaserCathedralScene.h"
#include "visuals/worlds/ParticleUniverseScene.h"

namespace velorama {

std::shared_ptr<ReactiveVisualScene> makeReactiveScene(const VisualSystemID& id, VisualQualityTier quality,
                                                       double width, double height)
{
    switch (VisualSystemCatalog::reactiveSceneKind(id)) {
    case ReactiveSceneKind::laserCathedral: return std::make_shared<LaserCathedralScene>(quality, width, height);
    case ReactiveSceneKind::geometry: return std::make_shared<GeometryVisualScene>(quality, width, height);
    case ReactiveSceneKind::particleUniverse: break;
    }
    // Also catches a kind value outside the named cases, so each path returns a scene.
    return std::make_shared<ParticleUniverseScene>(quality, width, height);
}

} // namespace velorama
