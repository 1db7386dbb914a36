#pragma once

// The static triangle mesh of one procedural world, built once on the CPU and
// copied into two shared GPU buffers: every PWMeshVertex ("Procedural world
// surfaces") and the 32-bit indices ("Procedural world topology"), solid
// primitives first, then the translucent ones. Each translucent primitive is
// also listed with its absolute index span, bounding-box centre and material,
// so the transparency layers can sort it; the botanical centres travel with
// the mesh for the particle pass.
//
// Immutable once made; shared by every backend that draws the same world.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/spatial/PWMeshRange.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velorama {

class PWSceneMesh {
public:
    // Builds the composition of `style` (every value outside 0...23 builds
    // style 24) at high detail when `highDetail` is above 0, and copies it.
    PWSceneMesh(gpu::Device& device, int64_t style, int highDetail);
    // Copies a finished construction into GPU buffers. Throws
    // GeneratedVisualBackendError::resourceAllocation "procedural world mesh"
    // when it holds no vertex or the device refuses a buffer.
    PWSceneMesh(gpu::Device& device, const PWSceneMeshBuilder& builder);
    PWSceneMesh(const PWSceneMesh&) = delete;
    PWSceneMesh& operator=(const PWSceneMesh&) = delete;

    const std::shared_ptr<gpu::Buffer>& vertices() const { return vertices_; }
    const std::shared_ptr<gpu::Buffer>& indices() const { return indices_; }
    const PWMeshRange& solid() const { return solid_; }
    const PWMeshRange& translucent() const { return translucent_; }
    const std::vector<PWMeshRange>& translucentParts() const { return translucentParts_; }
    const std::vector<Float4>& botanicalCenters() const { return botanicalCenters_; }

private:
    std::shared_ptr<gpu::Buffer> vertices_;
    std::shared_ptr<gpu::Buffer> indices_;
    PWMeshRange solid_;
    PWMeshRange translucent_;
    std::vector<PWMeshRange> translucentParts_;
    std::vector<Float4> botanicalCenters_;
};

} // namespace velorama
