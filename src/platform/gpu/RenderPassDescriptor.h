#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/PipelineDescriptors.h"

#include <array>
#include <memory>
#include <optional>

namespace velorama::gpu {

class Texture;

struct RenderPassColorAttachment {
    std::shared_ptr<Texture> texture;
    uint32_t level = 0;
    uint32_t slice = 0;   // array layer or cube face
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    ClearColor clearColor{0, 0, 0, 1};
    // Where a multisampled attachment's samples are averaged at the end of the
    // pass (store action multisampleResolve or storeAndMultisampleResolve).
    std::shared_ptr<Texture> resolveTexture;
    uint32_t resolveLevel = 0;
    uint32_t resolveSlice = 0;
};

struct RenderPassDepthAttachment {
    std::shared_ptr<Texture> texture;
    uint32_t level = 0;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::dontCare;
    double clearDepth = 1.0;
};

// Where a render pass draws. At the start of the pass the viewport covers the
// first attachment, the scissor is off (or on the render area), depth testing
// is off and nothing is culled.
struct RenderPassDescriptor {
    std::array<RenderPassColorAttachment, maxColorAttachments> colorAttachments{};
    RenderPassDepthAttachment depthAttachment;
    // The part of the attachments the pass may change: its clears, its draws
    // (the scissor starts on it) and its multisample resolves stay inside, and
    // everything outside keeps its contents. A software rasteriser then spends
    // nothing on the rest of a large multisampled target. The whole attachment
    // when absent; clipped to the attachment.
    std::optional<ScissorRect> renderArea;

    // The size of the first attachment present at its level, or 0 × 0.
    Size3 renderTargetSize() const;
};

} // namespace velorama::gpu
