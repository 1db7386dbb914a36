#pragma once

// A shipped mesh ready to draw, immutable once made: the CPU copy of its first
// frame, the vertex records of every animation frame one frame after another,
// the 32-bit indices and an optional colour texture. The world that asked for
// it holds it strongly; the mesh library only weakly, so the GPU memory goes
// with the last world that draws it. Consumers draw mesh().indices.size()
// indexed triangles, bind the whole vertex buffer and pick the frame from the
// vertex count, animationFrames() and animationDuration().
//
// Main thread only.

#include "visuals/framework/ProceduralMesh.h"

#include <cstdint>
#include <memory>

namespace velorama {

namespace gpu {
class Buffer;
class Texture;
}

class GeneratedVisualMeshResource {
public:
    // Throws GeneratedVisualBackendError::resourceAllocation when the buffers do
    // not hold exactly animationFrames × vertices records and as many indices as
    // the mesh, or when the frame count or duration is not positive.
    GeneratedVisualMeshResource(ProceduralMesh mesh, std::shared_ptr<gpu::Buffer> vertexBuffer,
                                std::shared_ptr<gpu::Buffer> indexBuffer, int64_t animationFrames = 1,
                                float animationDuration = 1.0f, std::shared_ptr<gpu::Texture> sourceTexture = nullptr);
    GeneratedVisualMeshResource(const GeneratedVisualMeshResource&) = delete;
    GeneratedVisualMeshResource& operator=(const GeneratedVisualMeshResource&) = delete;

    const ProceduralMesh& mesh() const { return mesh_; }
    const std::shared_ptr<gpu::Buffer>& vertexBuffer() const { return vertexBuffer_; }
    const std::shared_ptr<gpu::Buffer>& indexBuffer() const { return indexBuffer_; }
    int64_t animationFrames() const { return animationFrames_; }
    float animationDuration() const { return animationDuration_; }
    const std::shared_ptr<gpu::Texture>& sourceTexture() const { return sourceTexture_; }

private:
    const ProceduralMesh mesh_;
    const std::shared_ptr<gpu::Buffer> vertexBuffer_;
    const std::shared_ptr<gpu::Buffer> indexBuffer_;
    const int64_t animationFrames_;
    const float animationDuration_;
    const std::shared_ptr<gpu::Texture> sourceTexture_;
};

} // namespace velorama
