#pragma once

// One rendered frame of the output, handed to the frame loop, which commits
// its command buffer and presents it.

#include "visuals/framework/VisualTemporalGeometry.h"

#include <memory>
#include <optional>

namespace velorama {

namespace gpu {
class CommandBuffer;
class Texture;
}

struct MasterOutputFrame {
    // The finished output-size picture (rgba16Float); none when the renderer
    // was told nobody reads it (MasterOutputRenderer::setKeepsExtendedRangeFrame)
    // and for an economy-tier hybrid reaction tick: both are drawn straight to SDR.
    std::shared_ptr<gpu::Texture> masterTexture;
    std::shared_ptr<gpu::Texture> sdrTexture;      // its SDR copy
    std::shared_ptr<gpu::CommandBuffer> commandBuffer;   // all of the frame's work, not yet committed
    std::optional<VisualTemporalGeometry> temporalGeometry;
    std::shared_ptr<gpu::Texture> interpolationDepth;
    bool geometryFlipped = false;   // the world's picture is upside down for presentation
};

} // namespace velorama
