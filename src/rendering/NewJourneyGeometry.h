#pragma once

// The GPU geometry of one journey model: its vertex block and, when the model
// is drawn indexed, its index block of unsigned 32-bit indices. Immutable once
// built; the buffers go when the last holder lets go.

#include "platform/gpu/Buffer.h"

#include <memory>

namespace velorama::journey {

struct Geometry {
    std::shared_ptr<gpu::Buffer> vertices;
    std::shared_ptr<gpu::Buffer> indices;   // nothing for a plain triangle list
};

} // namespace velorama::journey
