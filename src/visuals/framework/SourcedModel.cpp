/*
 * Turns a mesh on disk into a CPU model and then into GPU buffers. read() loads manifest and
 * payload, cuts the index list into one list per draw range and hands them to fromRecords(), which
 * validates first, then computes face normals, smooths them per corner and merges identical
 * vertices. Submeshes keep the order of the ranges and share one vertex list. upload() copies the
 * finished lists to the device and leaves the model unchanged.
 */
#include "visuals/framework/SourcedModel.h"

#include "platform/Logger.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "rendering/NewJourneyModelLoader.h"
#include "rendering/SourcedMesh.h"
#include "rendering/SourcedMeshError.h"
#include "visuals/framework/Float3Math.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/MeshVertex.h"
#include "visuals/framework/SourcedMeshChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace velorama {

namespace {

using namespace float3;

std::vector<MeshVertex> decodeRecords(const std::vector<uint8_t>& records)
{
    // Integer division drops trailing bytes, so 100 bytes give two 48-byte vertices.
    std::vector<MeshVertex> vertices(records.size() / sizeof(MeshVertex));
    if (!vertices.empty()) std::memcpy(vertices.data(), records.data(), vertices.size() * sizeof(MeshVertex));
    return vertices;
}

Float3 positionOf(const MeshVertex& v) { return {v.position.x, v.position.y, v.position.z}; }

// Corners at the same position share their faces' normals, whichever record
// they came from: a seam in the texture coordinates is not a crease.
std::vector<uint32_t> positionGroups(const std::vector<MeshVertex>& vertices)
{
    std::map<std::array<uint32_t, 3>, uint32_t> groups;
    std::vector<uint32_t> group(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        std::array<uint32_t, 3> key;
        std::memcpy(key.data(), &vertices[i].position, sizeof key);
        // Positions are compared by their bits, so only exact matches group. emplace returns an
        // existing entry unchanged, and new ones count up from 0: positions A, B, A give 0, 1, 0.
        group[i] = groups.emplace(key, uint32_t(groups.size())).first->second;
    }
    return group;
}

struct VertexKey {
    SourcedModelVertex vertex;
    bool operator==(const VertexKey& o) const { return std::memcmp(&vertex, &o.vertex, sizeof vertex) == 0; }
};
struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const
    {
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k.vertex), sizeof k.vertex));
    }
};

} // namespace

std::optional<SourcedModel> SourcedModel::fromRecords(const std::vector<uint8_t>& records,
                                                      const std::vector<std::vector<uint32_t>>& submeshIndices,
                                                      float creaseThreshold)
{
    const std::vector<MeshVertex> source = decodeRecords(records);
    std::vector<uint32_t> all;
    for (const auto& indices : submeshIndices) all.insert(all.end(), indices.begin(), indices.end());
    // This has to precede the loops below, which index source with these values unchecked. It also
    // ensures at least one vertex and one face.
    if (!isValidMeshGeometry(source, all) || all.size() % 3 != 0) return std::nullopt;

    // Faces, over every submesh, with their area-weighted and unit normals.
    const size_t faceCount = all.size() / 3;
    std::vector<Float3> weighted(faceCount), unit(faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
        const Float3 a = positionOf(source[all[3 * f]]), b = positionOf(source[all[3 * f + 1]]),
                     c = positionOf(source[all[3 * f + 2]]);
        // The cross product's length is twice the triangle's area, so summing these vectors
        // weights each face by its size.
        weighted[f] = cross(sub(b, a), sub(c, a));
        const float length = std::sqrt(lengthSquared(weighted[f]));
        unit[f] = length > 0.0f ? scale(weighted[f], 1.0f / length) : Float3{};
    }
    const std::vector<uint32_t> group = positionGroups(source);
    const size_t groupCount = group.empty() ? 0 : *std::max_element(group.begin(), group.end()) + 1;
    std::vector<std::vector<uint32_t>> facesAt(groupCount);
    for (size_t f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            auto& list = facesAt[group[all[3 * f + k]]];
            // A face with two corners at one position would otherwise be listed twice and count
            // double. Its corners are visited in a row, so looking at the last entry is enough.
            if (list.empty() || list.back() != f) list.push_back(uint32_t(f));
        }

    SourcedModel model;
    std::unordered_map<VertexKey, uint32_t, VertexKeyHash> made;
    size_t face = 0;
    for (const auto& indices : submeshIndices) {
        SourcedModelSubmesh submesh;
        submesh.indices.reserve(indices.size());
        for (size_t i = 0; i < indices.size(); ++i) {
            // Faces are numbered through all submeshes as in the joined list: after a first
            // submesh of 4 triangles, corner 5 of the second belongs to face 4 + 5 / 3 = 5.
            const uint32_t f = uint32_t(face + i / 3);
            const MeshVertex& record = source[indices[i]];
            // A face with no area of its own takes every face around the corner.
            const bool flat = lengthSquared(unit[f]) == 0.0f;
            Float3 sum{};
            // With a threshold of 0.6, a neighbour at 45° (cosine 0.71) is added and one at 90°
            // (cosine 0) is left out. The face itself is named explicitly, so rounding in its unit
            // normal cannot exclude it at a threshold near 1.
            for (const uint32_t other : facesAt[group[indices[i]]])
                if (flat || other == f || dot(unit[f], unit[other]) >= creaseThreshold) sum = add(sum, weighted[other]);
            const float length = std::sqrt(lengthSquared(sum));
            // Contributions can cancel or all be zero; straight up then stands in, so the normal
            // still has unit length.
            const Float3 normal = length > 0.0f ? scale(sum, 1.0f / length) : Float3{0.0f, 1.0f, 0.0f};
            const VertexKey key{{{record.position.x, record.position.y, record.position.z},
                                 {normal.x, normal.y, normal.z},
                                 {record.color.x, record.color.y}}};
            // The size is read before the insertion, so a new key gets the very position push_back
            // fills next. Corners that differ only in normal stay separate vertices, which keeps a
            // hard edge hard.
            const auto [at, inserted] = made.emplace(key, uint32_t(model.vertices.size()));
            if (inserted) model.vertices.push_back(key.vertex);
            submesh.indices.push_back(at->second);
        }
        face += indices.size() / 3;
        model.submeshes.push_back(std::move(submesh));
    }

    if (!model.vertices.empty()) {
        // Starting from a real vertex rather than zero keeps the origin out of the box of a model
        // that lies away from it.
        const float* p = model.vertices.front().position;
        model.boundsMin = model.boundsMax = {p[0], p[1], p[2]};
        for (const SourcedModelVertex& v : model.vertices) {
            model.boundsMin = {std::min(model.boundsMin.x, v.position[0]), std::min(model.boundsMin.y, v.position[1]),
                               std::min(model.boundsMin.z, v.position[2])};
            model.boundsMax = {std::max(model.boundsMax.x, v.position[0]), std::max(model.boundsMax.y, v.position[1]),
                               std::max(model.boundsMax.z, v.position[2])};
        }
    }
    return model;
}

SourcedModel::ReadResult SourcedModel::read(const std::filesystem::path& file, float creaseThreshold)
{
    std::filesystem::path manifest = file;
    // Appends instead of replacing an extension, so a dot in the model's name survives: "oak.v2"
    // becomes "oak.v2.json".
    manifest += ".json";
    std::error_code ec;
    // Given an error code, exists() reports failure as false, so a path that cannot be examined
    // counts as missing.
    if (!std::filesystem::exists(manifest, ec)) return {ReadOutcome::missing, std::nullopt};

    const auto skip = [&] {
        Logger("sourced models").error("Skipping sourced model " + file.filename().string()
                                       + ": an index past its vertices or a non-finite coordinate");
        return ReadResult{ReadOutcome::invalidGeometry, std::nullopt};
    };
    journey::ModelSource source;
    try {
        source = journey::loadModelSource(file.filename().string(), file.parent_path());
    } catch (const SourcedMeshError& error) {
        if (error.code() == SourcedMeshError::indexOutOfRange) return skip();
        throw;
    }
    const journey::Manifest& m = source.manifest;
    const SourcedMeshBlocks blocks = readSourcedMesh(source.data, m.vertices, m.frames);
    // The records of the first frame; the ranges index the index list, or the
    // records themselves where the payload has none.
    std::vector<uint8_t> records = blocks.vertices;
    std::vector<uint32_t> order;
    if (blocks.indices) {
        order.resize(blocks.indices->size() / 4);
        std::memcpy(order.data(), blocks.indices->data(), order.size() * 4);
    } else {
        // The minimum keeps resize from padding a short block with zero records. Sequential
        // indices past the real records then fail the check in fromRecords() if a range draws
        // them.
        records.resize(std::min(records.size(), size_t(m.vertices) * sourcedVertexRecordSize));
        order.resize(size_t(m.vertices));
        std::iota(order.begin(), order.end(), 0u);
    }
    std::vector<std::vector<uint32_t>> submeshes;
    for (const journey::Manifest::Range& range : m.ranges) {
        if (range.count <= 0) continue;
        // Both ends are cut to the list: with 300 entries, start 270 and count 60 give 270 to 300,
        // and a range starting past the end comes out empty and is dropped. If no range is left,
        // fromRecords() returns nothing for the empty index list.
        const size_t start = size_t(std::min<int64_t>(range.start, int64_t(order.size())));
        const size_t end = size_t(std::min<int64_t>(range.start + range.count, int64_t(order.size())));
        if (end > start) submeshes.emplace_back(order.begin() + int64_t(start), order.begin() + int64_t(end));
    }

    std::optional<SourcedModel> model = fromRecords(records, submeshes, creaseThreshold);
    if (!model) return skip();
    return {ReadOutcome::loaded, std::move(model)};
}

SourcedModelMesh SourcedModel::upload(gpu::Device& device, const std::string& label) const
{
    SourcedModelMesh mesh;
    mesh.vertexBuffer = device.makeBuffer(vertices.size() * sizeof(SourcedModelVertex), gpu::StorageMode::shared,
                                          vertices.data(), label + " vertices");
    if (!mesh.vertexBuffer) throw GeneratedVisualBackendError::resourceAllocation(label);
    for (const SourcedModelSubmesh& submesh : submeshes) {
        SourcedModelMesh::Submesh gpuSubmesh;
        gpuSubmesh.indexCount = uint32_t(submesh.indices.size());
        gpuSubmesh.indexBuffer = device.makeBuffer(submesh.indices.size() * 4, gpu::StorageMode::shared,
                                                   submesh.indices.data(), label + " indices");
        // No partial mesh is returned: throwing drops the references that mesh holds to the
        // buffers already made.
        if (!gpuSubmesh.indexBuffer) throw GeneratedVisualBackendError::resourceAllocation(label);
        mesh.submeshes.push_back(std::move(gpuSubmesh));
    }
    return mesh;
}

} // namespace velorama
