#pragma once

// What a renderer hands a media slot for a built-in-visual node in one frame,
// and how the slot gets a world: the owner passes in the world maker (the
// output's world factory), so the Craft renderer never reaches up into the
// output for it.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "rendering/FluidFieldDetail.h"

#include <functional>
#include <memory>

namespace velorama {

class GeneratedVisualBackend;

namespace gpu {
class CommandBuffer;
class Device;
}

struct CraftBuiltInRenderContext {
    VisualFrameInput frame;
    double elapsedTime = 0;
    double deltaTime = 0;
    int width = 0;
    int height = 0;
    // The renderer's tier; the world is built with it and kept while it holds.
    VisualQualityTier quality = VisualQualityTier::standard;
    gpu::CommandBuffer* commandBuffer = nullptr;
    // True: encode the world once, directly; false: through its fixed-step driver.
    bool alreadyStepped = false;
};

struct CraftBuiltInWorldRequest {
    gpu::Device& device;
    VisualSystemID world;
    VisualQualityTier tier;
    const RenderSceneSettings& settings;
    FluidFieldDetail fluidDetail;
    int width;
    int height;
};

// Throws (any exception, its message shown to the user) when the world cannot be built.
using CraftBuiltInWorldMaker = std::function<std::unique_ptr<GeneratedVisualBackend>(const CraftBuiltInWorldRequest&)>;

} // namespace velorama
