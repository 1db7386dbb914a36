#pragma once

// A loaded journey model before (and after) the journey preparation has built
// its GPU resources: the checked manifest and payload bytes.

#include "platform/gpu/Texture.h"
#include "rendering/NewJourneyManifest.h"
#include "rendering/NewJourneyModel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velorama::journey {

struct ModelSource {
    Manifest manifest;
    std::vector<uint8_t> data;                        // the payload as read, or as rebuilt by subdivision
    std::shared_ptr<const Model> preparedModel;       // absent until the preparation builds it
    std::vector<std::shared_ptr<gpu::Texture>> retainedTextures;
};

} // namespace velorama::journey
