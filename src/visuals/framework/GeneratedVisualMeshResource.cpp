/*
 * Takes over a mesh and its GPU buffers and checks them against each other while being built, so
 * an object that exists has a vertex buffer of exactly frames × vertices records and an index
 * buffer that fits the mesh.
 */
#include "visuals/framework/GeneratedVisualMeshResource.h"

#include "platform/gpu/Buffer.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <cmath>

namespace velorama {

GeneratedVisualMeshResource::GeneratedVisualMeshResource(ProceduralMesh mesh, std::shared_ptr<gpu::Buffer> vertexBuffer,
                                                         std::shared_ptr<gpu::Buffer> indexBuffer, int64_t animationFrames,
                                                         float animationDuration,
                                                         std::shared_ptr<gpu::Texture> sourceTexture)
    : mesh_(std::move(mesh)),
      vertexBuffer_(std::move(vertexBuffer)),
      indexBuffer_(std::move(indexBuffer)),
      animationFrames_(animationFrames),
      animationDuration_(animationDuration),
      sourceTexture_(std::move(sourceTexture))
{
    if (animationFrames_ < 1) throw GeneratedVisualBackendError::resourceAllocation("mesh animation frames");
    // NaN needs the finite test, because it compares false with zero and would pass the second
    // one.
    if (!std::isfinite(animationDuration_) || animationDuration_ <= 0.0f)
        throw GeneratedVisualBackendError::resourceAllocation("mesh animation duration");
    // A huge frame count must not wrap the expected size round to a small one.
    const uint64_t vertices = mesh_.vertices.size();
    // The cast keeps the value, since counts below 1 were refused above.
    const uint64_t frames = uint64_t(animationFrames_);
    // Zero vertices are refused before the division by them. Once the division has passed, the
    // product fits 64 bits: 2 frames of 3 vertices need a length of exactly 6 records.
    if (!vertexBuffer_ || vertices == 0 || frames > UINT64_MAX / vertices / sizeof(MeshVertex) ||
        vertexBuffer_->length() != frames * vertices * sizeof(MeshVertex))
        throw GeneratedVisualBackendError::resourceAllocation("mesh vertex buffer size");
    if (!indexBuffer_ || indexBuffer_->length() != mesh_.indices.size() * sizeof(uint32_t))
        throw GeneratedVisualBackendError::resourceAllocation("mesh index buffer size");
}

} // namespace velorama
