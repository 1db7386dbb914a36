#pragma once

// A journey model prepared for drawing: geometry, manifest and one optional
// colour and normal texture per material, in material order. Built by the
// journey preparation and shared, immutable, between journeys.

#include "platform/gpu/Texture.h"
#include "rendering/NewJourneyGeometry.h"
#include "rendering/NewJourneyManifest.h"

#include <memory>
#include <vector>

namespace velorama::journey {

struct Model {
    std::shared_ptr<const Geometry> geometry;
    Manifest manifest;
    std::vector<std::shared_ptr<gpu::Texture>> textures;   // null where a material has none
    std::vector<std::shared_ptr<gpu::Texture>> normals;
};

} // namespace velorama::journey
