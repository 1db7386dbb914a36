#pragma once

// What a world hands on for frame interpolation, all for the frame it has just
// encoded: its depth, its per-pixel motion, and the mask of pixels whose
// history must not be trusted.

#include "platform/gpu/Texture.h"

#include <memory>

namespace velorama {

struct VisualTemporalGeometry {
    std::shared_ptr<gpu::Texture> depth;
    std::shared_ptr<gpu::Texture> motion;
    std::shared_ptr<gpu::Texture> reactive;
};

} // namespace velorama
