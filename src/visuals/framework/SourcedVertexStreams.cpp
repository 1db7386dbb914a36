#include "visuals/framework/SourcedVertexStreams.h"

#include "platform/gpu/GpuTypes.h"
#include "rendering/SourcedMesh.h"
#include "rendering/SourcedMeshClosure.h"
#include "rendering/SourcedMeshCoarsening.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/MeshVertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace velorama {

static_assert(sizeof(MeshVertex) == sourcedVertexRecordSize, "sourced records are uploaded as MeshVertex");

namespace {

// The device refuses with an error (or, for an empty block, cannot make one at all).
std::shared_ptr<gpu::Buffer> makeStream(gpu::Device& device, const std::vector<uint8_t>& bytes, std::string label)
{
    if (bytes.empty()) return nullptr;
    try {
        return device.makeBuffer(bytes.size(), gpu::StorageMode::shared, bytes.data(), std::move(label));
    } catch (const gpu::GpuError&) {
        return nullptr;
    }
}

// The records' greatest distance from the origin; infinite when a position is
// not finite, so a model with such a vertex is never left out.
float farthestVertex(const std::vector<uint8_t>& records)
{
    float farthest = 0.0f;
    for (size_t at = 0; at + sizeof(MeshVertex) <= records.size(); at += sizeof(MeshVertex)) {
        MeshVertex vertex;
        std::memcpy(&vertex, records.data() + at, sizeof vertex);
        const Float4& p = vertex.position;
        const float d = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (!std::isfinite(d)) return std::numeric_limits<float>::infinity();
        farthest = std::max(farthest, d);
    }
    return farthest;
}

} // namespace

std::shared_ptr<const journey::Geometry> buildSourcedVertexStreams(const journey::ModelSource& source,
                                                                              int64_t vertexCount, int64_t frameCount,
                                                                              gpu::Device& device,
                                                                              const std::string& modelName)
{
    const SourcedMeshBlocks blocks = readSourcedMesh(source.data, vertexCount, frameCount);
    auto geometry = std::make_shared<journey::Geometry>();
    geometry->radius = farthestVertex(blocks.vertices);
    geometry->closed = frameCount <= 1 && isClosedOutwardSurface(blocks, vertexCount, frameCount);
    geometry->vertices = makeStream(device, blocks.vertices, modelName + ": exact source vertices");
    if (!geometry->vertices)
        throw GeneratedVisualBackendError::resourceAllocation("sourced vertex stream: " + modelName);
    if (blocks.indices) {
        geometry->indices = makeStream(device, *blocks.indices, {});
        if (!geometry->indices)
            throw GeneratedVisualBackendError::resourceAllocation("sourced index stream: " + modelName);
    }
    // A sixth of the model's reach: a mushroom's cap keeps a few cells
    // across, its stem a narrow prism.
    constexpr float cellsAcrossReach = 6.0f;
    const float cell = geometry->radius / cellsAcrossReach;
    if (frameCount <= 1) {
        if (auto coarse = coarsenSourcedMesh(blocks, source.manifest.ranges, cell)) {
            // Its records alone, in the order it first uses them: a rasteriser
            // runs the vertex stage over every record an indexed draw's
            // indices span, so the coarse list over the whole block would
            // save its triangles but none of its vertices.
            std::vector<uint8_t> records;
            std::unordered_map<uint32_t, uint32_t> kept;
            for (uint32_t& index : coarse->indices) {
                const auto [at, added] = kept.try_emplace(index, uint32_t(kept.size()));
                if (added)
                    records.insert(records.end(), blocks.vertices.begin() + std::ptrdiff_t(size_t(index) * sizeof(MeshVertex)),
                                   blocks.vertices.begin() + std::ptrdiff_t(size_t(index + 1) * sizeof(MeshVertex)));
                index = at->second;
            }
            std::vector<uint8_t> indices(coarse->indices.size() * sizeof(uint32_t));
            std::memcpy(indices.data(), coarse->indices.data(), indices.size());
            // Without them the model is drawn whole at every distance.
            geometry->coarseVertices = makeStream(device, records, modelName + ": coarse vertices");
            geometry->coarseIndices = geometry->coarseVertices ? makeStream(device, indices, {}) : nullptr;
            if (geometry->coarseIndices) {
                geometry->coarseRanges = std::move(coarse->ranges);
                geometry->coarseCell = cell;
            } else {
                geometry->coarseVertices = nullptr;
            }
        }
    }
    return geometry;
}

} // namespace velorama
