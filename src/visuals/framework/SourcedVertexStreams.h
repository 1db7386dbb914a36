#pragma once

// GPU streams of a journey model: its payload's vertex block (MeshVertex
// records) and, when de-duplication or a VAM2 payload gives one, its block of
// unsigned 32-bit indices, each in a shared buffer.

#include "platform/gpu/Device.h"
#include "rendering/NewJourneyGeometry.h"
#include "rendering/NewJourneyModelSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velorama {

// Splits the source's payload with readSourcedMesh (V and F as the manifest
// states them) and uploads the blocks; the geometry's radius is its farthest
// vertex over every frame, and a still model is closed when its surface is and
// takes a coarse index list (coarsenSourcedMesh, in cells of a sixth of its
// radius) where that list drops enough triangles. The vertex buffer is labelled
// "<model>: exact source vertices"; the index buffer is not labelled. Throws
// GeneratedVisualBackendError::resourceAllocation with "sourced vertex stream:
// <model>" or "sourced index stream: <model>" when the device makes no buffer.
// Any thread.
std::shared_ptr<const journey::Geometry> buildSourcedVertexStreams(const journey::ModelSource& source,
                                                                              int64_t vertexCount, int64_t frameCount,
                                                                              gpu::Device& device,
                                                                              const std::string& modelName);

} // namespace velorama
