/*
 * Rebuilds a single-frame mesh as a plain triangle list in which sixteen smaller triangles replace
 * each original one. Indexed and plain payloads are first brought to one index list, so a single
 * loop serves both. The new records are written in the order of the original triangles, which is
 * what lets the ranges be carried over by multiplication alone.
 */
#include "rendering/NewJourneyPageSubdivision.h"

#include "platform/LittleEndian.h"
#include "rendering/SourcedMesh.h"
#include "rendering/SourcedPayload.h"

#include <array>
#include <cstring>

namespace velorama::journey {

namespace {

using Record = std::array<float, 12>;

} // namespace

ModelSource subdividePageSource(int64_t vertexCount, const std::vector<Manifest::Material>& materials,
                                const std::vector<Manifest::Range>& ranges, std::span<const uint8_t> payload)
{
    const SourcedMeshBlocks blocks = readSourcedMesh(payload, vertexCount, 1);
    const size_t recordCount = blocks.vertices.size() / sourcedVertexRecordSize;
    std::vector<uint32_t> indices;
    if (blocks.indices) {
        indices.resize(blocks.indices->size() / 4);
        std::memcpy(indices.data(), blocks.indices->data(), indices.size() * 4);
    } else {
        // A plain payload gets the indices 0, 1, 2 and so on, held to the records present, so a
        // negative or too large count cannot reach past them.
        indices.resize(size_t(std::clamp<int64_t>(vertexCount, 0, int64_t(recordCount))));
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i);
    }
    const auto record = [&](uint32_t index) {
        Record r{};
        // An index past the last record yields a record of zeros instead of a read outside the
        // block.
        if (index < recordCount)
            std::memcpy(r.data(), blocks.vertices.data() + size_t(index) * sourcedVertexRecordSize, sizeof r);
        return r;
    };

    // One or two indices left over after the last whole triangle are dropped.
    const size_t triangles = indices.size() / 3;
    const uint32_t newVertexCount = uint32_t(triangles * 48);
    std::vector<uint8_t> out;
    out.reserve(sourcedMeshHeaderSize + size_t(newVertexCount) * sourcedVertexRecordSize);
    littleEndian::append32(out, SourcedPayload::vam1);
    littleEndian::append32(out, 1);
    littleEndian::append32(out, newVertexCount);
    littleEndian::append32(out, 1);

    for (size_t t = 0; t < triangles; ++t) {
        const Record a = record(indices[3 * t]), b = record(indices[3 * t + 1]), c = record(indices[3 * t + 2]);
        const auto emit = [&](int i, int j) {
            const float w1 = float(i) / 4.0f, w2 = float(j) / 4.0f;
            // The three weights add up to 1: i = 1 and j = 2 give 0.25 of A, 0.25 of B and 0.5 of
            // C.
            const float w0 = (1.0f - w1) - w2;
            Record p;
            for (size_t k = 0; k < p.size(); ++k) {
                const float ab = w0 * a[k] + w1 * b[k];
                p[k] = ab + w2 * c[k];
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(p.data());
            out.insert(out.end(), bytes, bytes + sizeof p);
        };
        // Grid cell (i, j) gives one triangle turned like A B C and, where i + j is at most 2, the
        // inverted one beside it: 4 + 3 + 2 + 1 = 10 of the first kind and 3 + 2 + 1 = 6 of the
        // second. Both list their corners in the same winding as the original, so no face is
        // flipped.
        for (int i = 0; i <= 3; ++i) {
            for (int j = 0; j <= 3 - i; ++j) {
                emit(i, j), emit(i + 1, j), emit(i, j + 1);
                if (i + j <= 2) emit(i + 1, j), emit(i + 1, j + 1), emit(i, j + 1);
            }
        }
    }

    ModelSource source;
    source.manifest.vertices = newVertexCount;
    source.manifest.frames = 1;
    source.manifest.materials = materials;
    // Three entries became 48, so a range with start 6 and count 3, the third triangle, now has
    // start 96 and count 48.
    for (const Manifest::Range& r : ranges) source.manifest.ranges.push_back({r.start * 16, r.count * 16, r.material});
    source.data = std::move(out);
    return source;
}

} // namespace velorama::journey
