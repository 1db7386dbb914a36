#pragma once

// The retained grid of a hybrid simulation in a spatial world: its size, the
// GPU resources that hold it and whether it has been seeded. The resources are
// shared, so a restored renderer keeps drawing from the same grid.

#include <memory>

namespace velorama {

namespace gpu {
class Buffer;
class Texture;
}

struct ProceduralHybridSnapshot {
    int width = 0;
    int height = 0;
    std::shared_ptr<gpu::Buffer> buffer;     // may be absent
    std::shared_ptr<gpu::Texture> density;
    std::shared_ptr<gpu::Texture> velocity;
    bool initialized = false;
};

} // namespace velorama
