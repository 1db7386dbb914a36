#pragma once

// The previous post-processed frame of one world, for the feedback (trails)
// pass: two textures, one holding the previous frame (at historyIndex) while
// the other is written. They are rgba16Float, or at the economy tier
// economyFormat holding the trailed light in the form of
// vrama_economy_store.glsl, which only the economy chain reads and writes: a
// history serves the tier it was made for. A new history has no previous
// frame; the frame pass makes it valid. The output keeps one per world on
// screen (current, outgoing, prepared), so worlds blended in a transition
// never share trails.
//
// Main thread only.

#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/GpuTypes.h"

#include <array>
#include <cstdint>
#include <memory>

namespace velorama {

namespace gpu {
class Device;
class Texture;
}

class VisualPostProcessHistory {
public:
    // Throws GeneratedVisualBackendError::resourceAllocation
    // "isolated feedback history" when the two textures cannot be made.
    VisualPostProcessHistory(gpu::Device& device, uint32_t width, uint32_t height, VisualQualityTier quality);

    static constexpr gpu::PixelFormat economyFormat = gpu::PixelFormat::rgba8Unorm;
    VisualPostProcessHistory(const VisualPostProcessHistory&) = delete;
    VisualPostProcessHistory& operator=(const VisualPostProcessHistory&) = delete;

    std::array<std::shared_ptr<gpu::Texture>, 2> feedbackTextures;
    int historyIndex = 0;         // the slot holding the previous frame
    bool historyIsValid = false;  // false until a frame has been written
};

} // namespace velorama
