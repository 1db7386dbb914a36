#pragma once

// A sourced model part: one mesh read from a model manifest ("<file>.json")
// and its indexed mesh payload ("<file>.vamesh"), the form every sourced
// model of the layers over the worlds and of the tree world ships in.
//
// The payload's 48-byte records become 32-byte vertices of position, normal
// and texture coordinate; the coordinate is the record's colour x and y,
// where the generators write u and v. Normals are worked out again from the
// faces with a crease rule: where two faces that share a corner position
// meet at a cosine below the threshold the edge stays hard, otherwise the
// corner takes the area-weighted mean of the faces' normals. Each draw range
// of the manifest becomes a submesh over the one vertex list.
//
// CPU only: `upload` makes the GPU buffers. Reading never touches the GPU,
// so it may run on any thread.

#include "visuals/framework/Float3.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class Buffer;
class Device;
} // namespace gpu

struct SourcedModelVertex {
    float position[3];
    float normal[3];
    float textureCoordinate[2];
};
static_assert(sizeof(SourcedModelVertex) == 32);

struct SourcedModelSubmesh {
    std::vector<uint32_t> indices;   // triangles, below the model's vertex count
};

// A model on the GPU: one vertex buffer (32-byte records) and an index
// buffer per submesh (unsigned 32-bit).
struct SourcedModelMesh {
    struct Submesh {
        std::shared_ptr<gpu::Buffer> indexBuffer;
        uint32_t indexCount = 0;
    };
    std::shared_ptr<gpu::Buffer> vertexBuffer;
    std::vector<Submesh> submeshes;
};

struct SourcedModelReadResult;

struct SourcedModel {
    // The threshold the sourced layers use: faces meeting at a cosine below
    // 0.6 (about 53°) keep a hard edge.
    static constexpr float defaultCreaseThreshold = 0.6f;

    enum class ReadOutcome {
        loaded,
        missing,           // no manifest at the path: callers skip the part
        invalidGeometry,   // an index past the records or a non-finite float
    };
    // What read() found (declared below, where SourcedModel is complete).
    using ReadResult = SourcedModelReadResult;

    std::vector<SourcedModelVertex> vertices;
    std::vector<SourcedModelSubmesh> submeshes;
    Float3 boundsMin, boundsMax;   // of the vertices; zero for an empty model

    // Reads "<file>.json" and "<file>.vamesh" (`file` without extension, e.g.
    // ".../SourcedForest/Musical/grass"). A missing manifest is `missing`; a
    // model whose records or indices fail the shipped-mesh checks is
    // `invalidGeometry`, logged once; ranges left empty are dropped. The
    // manifest's and payload's own errors (decoding, limits, lengths, a
    // payload missing beside its manifest) are thrown unchanged.
    static ReadResult read(const std::filesystem::path& file, float creaseThreshold = defaultCreaseThreshold);

    // Builds the model from payload records (48 bytes each, MeshVertex
    // layout) and index lists per submesh. Nothing when the geometry fails
    // the shipped-mesh checks.
    static std::optional<SourcedModel> fromRecords(const std::vector<uint8_t>& records,
                                                   const std::vector<std::vector<uint32_t>>& submeshIndices,
                                                   float creaseThreshold);

    // Shared-storage buffers labelled after `label`; throws
    // GeneratedVisualBackendError resourceAllocation(label) when the device
    // gives none.
    SourcedModelMesh upload(gpu::Device& device, const std::string& label) const;
};

struct SourcedModelReadResult {
    SourcedModel::ReadOutcome outcome = SourcedModel::ReadOutcome::missing;
    std::optional<SourcedModel> model;   // only when loaded
};

} // namespace velorama
