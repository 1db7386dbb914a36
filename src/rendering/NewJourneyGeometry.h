#pragma once

// The GPU geometry of one journey model: its vertex block and, when the model
// is drawn indexed, its index block of unsigned 32-bit indices. Immutable once
// built; the buffers go when the last holder lets go.

#include "platform/gpu/Buffer.h"

#include <limits>
#include <memory>

namespace velorama::journey {

struct Geometry {
    std::shared_ptr<gpu::Buffer> vertices;
    std::shared_ptr<gpu::Buffer> indices;   // nothing for a plain triangle list
    // The farthest any vertex of any frame lies from the model's origin:
    // scenery wholly outside the view by more than this is left undrawn.
    // Infinite where it is not known, so nothing is left out.
    float radius = std::numeric_limits<float>::infinity();
    // A still model whose surface is closed and faces outward
    // (isClosedOutwardSurface): only its faces turned to the eye can show.
    bool closed = false;
};

} // namespace velorama::journey
