#pragma once

// What the spatial procedural worlds share between backends of one device:
// the scene mesh of each style and detail. Building a mesh is one of the two
// costly steps of showing such a world, so every backend (and the prewarming
// ahead of it) asks here.
//
// The mesh cache holds its meshes weakly: the backends own them, and a mesh
// whose backends are gone is built again on the next request. It remembers
// only the four most recently requested keys. One process-wide recursive lock
// serialises every request, held for the whole build, so a second caller for
// the same key waits and then finds the finished mesh; any thread may call.

#include "platform/gpu/Device.h"
#include "visuals/worlds/spatial/PWSceneMesh.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velorama {

class ProceduralPipelines {
public:
    // The mesh of `style` at high or standard detail on `device`, built when
    // no backend holds one. Throws what building the mesh throws; the caches
    // then stay as they were, but the key still counts as requested.
    static std::shared_ptr<PWSceneMesh> sharedSceneMesh(gpu::Device& device, int64_t style, bool highDetail);

    // The mesh keys "<registry id>:<style>:<1|0>", least recently requested first.
    static std::vector<std::string> sceneMeshRecency();

    // The lock over the shared caches, recursive so a build may re-enter.
    static std::recursive_mutex& cacheLock();
};

} // namespace velorama
