#include "visuals/worlds/spatial/PWSceneMesh.h"

#include "rendering/SourcedMeshCoarsening.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <exception>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <cstddef>
#include <cstdint>

namespace velorama {
namespace {

constexpr const char* failure = "procedural world mesh";

std::shared_ptr<gpu::Buffer> sharedBuffer(gpu::Device& device, const void* bytes, size_t length, const char* label)
{
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        buffer = device.makeBuffer(length, gpu::StorageMode::shared, bytes, label);
    } catch (const std::exception&) {
        buffer = nullptr;
    }
    if (!buffer || buffer->length() != length) throw GeneratedVisualBackendError::resourceAllocation(failure);
    return buffer;
}

PWSceneMeshBuilder composed(int64_t style, int highDetail)
{
    PWSceneMeshBuilder builder(style, highDetail);
    builder.buildStyle(style);
    return builder;
}

uint32_t materialBit(float w)
{
    const float m = std::floor(w + 0.5f);
    return m >= 0.0f && m <= 30.0f ? 1u << uint32_t(m) : PWMeshChunk::otherMaterial;
}

// The chunk of the `count` indices from `start` (both within `indices`), boxed
// around the vertices they name; placed at `start + offset` in the joined list.
PWMeshChunk chunkOf(const PWSceneMeshBuilder& builder, const std::vector<uint32_t>& indices, int64_t start,
                    int64_t count, int64_t offset)
{
    constexpr float big = std::numeric_limits<float>::max();
    PWMeshChunk chunk{start + offset, count, {big, big, big}, {-big, -big, -big}, 0};
    for (int64_t i = start; i < start + count; ++i) {
        const uint32_t index = indices[size_t(i)];
        if (index >= builder.vertices.size()) continue;
        const Float4& p = builder.vertices[index].position;
        chunk.lower = {std::min(chunk.lower.x, p.x), std::min(chunk.lower.y, p.y), std::min(chunk.lower.z, p.z)};
        chunk.upper = {std::max(chunk.upper.x, p.x), std::max(chunk.upper.y, p.y), std::max(chunk.upper.z, p.z)};
        chunk.materials |= materialBit(p.w);
    }
    return chunk;
}

// `a` followed by `b` (which starts where `a` ends) as one chunk.
PWMeshChunk joined(const PWMeshChunk& a, const PWMeshChunk& b)
{
    return {a.start,
            a.count + b.count,
            {std::min(a.lower.x, b.lower.x), std::min(a.lower.y, b.lower.y), std::min(a.lower.z, b.lower.z)},
            {std::max(a.upper.x, b.upper.x), std::max(a.upper.y, b.upper.y), std::max(a.upper.z, b.upper.z)},
            a.materials | b.materials};
}

float longestSide(const PWMeshChunk& c)
{
    return std::max({c.upper.x - c.lower.x, c.upper.y - c.lower.y, c.upper.z - c.lower.z});
}

// Cuts primitives of one of the builder's index lists into chunks and lays
// their triangles out chunk after chunk. A primitive too large or too long for
// one chunk is split in halves across its longest side at the median of its
// triangles' centres until each piece is small enough (its triangles keep
// their order within the piece); when gathering, small neighbours (the faces
// of one house, the petals of one flower) share a chunk while it stays within
// `chunkTriangles` and `chunkSide`, so a pass is not left with thousands of
// tiny draws.
class Chunking {
public:
    Chunking(const PWSceneMeshBuilder& builder, const std::vector<uint32_t>& source, bool gather)
        : builder_(builder), source_(source), gather_(gather)
    {
        indices.reserve(source.size());
    }

    // Chunks the primitive of the source's indices from `start` to `end`.
    void primitive(int64_t start, int64_t end);
    void flush()
    {
        for (Gathering& gathering : gathering_) close(gathering);
    }

    std::vector<PWMeshChunk> chunks;
    std::vector<uint32_t> indices;

private:
    // A chunk being gathered, its indices kept aside until it is closed, so
    // the ground's and the other surfaces' chunks gather side by side.
    struct Gathering {
        PWMeshChunk chunk;
        std::vector<uint32_t> indices;
        bool open = false;
    };

    static constexpr int64_t most = PWSceneMesh::chunkTriangles;
    static constexpr int64_t fewest = 64;   // a long piece is split no further than this

    // Appends the triangles at these positions of the solid list as one chunk.
    void emit(const uint32_t* first, const uint32_t* last)
    {
        const auto start = int64_t(indices.size());
        for (const uint32_t* t = first; t != last; ++t)
            for (uint32_t k = 0; k < 3; ++k) indices.push_back(source_[*t + k]);
        chunks.push_back(chunkOf(builder_, indices, start, int64_t(indices.size()) - start, 0));
    }

    Float3 centre(uint32_t at) const
    {
        Float3 c;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t index = source_[at + k];
            if (index >= builder_.vertices.size()) continue;
            const Float4& p = builder_.vertices[index].position;
            c = {c.x + p.x / 3.0f, c.y + p.y / 3.0f, c.z + p.z / 3.0f};
        }
        return c;
    }

    void split(uint32_t* first, uint32_t* last)
    {
        const auto count = int64_t(last - first);
        constexpr float big = std::numeric_limits<float>::max();
        Float3 lo{big, big, big}, hi{-big, -big, -big};
        for (const uint32_t* t = first; t != last; ++t) {
            const Float3 c = centre(*t);
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        const Float3 side{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        const float longest = std::max({side.x, side.y, side.z});
        if (count <= most && (longest <= PWSceneMesh::chunkSide || count < 2 * fewest)) {
            std::sort(first, last);
            emit(first, last);
            return;
        }
        const int axis = longest == side.x ? 0 : longest == side.y ? 1 : 2;
        const auto along = [&](uint32_t t) {
            const Float3 c = centre(t);
            return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
        };
        uint32_t* middle = first + count / 2;
        std::nth_element(first, middle, last, [&](uint32_t a, uint32_t b) {
            const float pa = along(a), pb = along(b);
            return pa < pb || (pa == pb && a < b);
        });
        split(first, middle);
        split(middle, last);
    }

    void place(int64_t start, int64_t end)
    {
        if (end <= start) return;
        const PWMeshChunk piece = chunkOf(builder_, source_, start, end - start, 0);
        const int64_t triangles = (end - start) / 3;
        if (triangles > most || (longestSide(piece) > PWSceneMesh::chunkSide && triangles >= 2 * fewest)) {
            flush();
            std::vector<uint32_t> positions;
            positions.reserve(size_t(triangles));
            for (int64_t t = start; t + 3 <= end; t += 3) positions.push_back(uint32_t(t));
            split(positions.data(), positions.data() + positions.size());
            return;
        }
        PWMeshChunk placed = piece;
        if (!gather_) {
            placed.start = int64_t(indices.size());
            indices.insert(indices.end(), source_.begin() + start, source_.begin() + end);
            chunks.push_back(placed);
            return;
        }
        // A house's walls and its windows, a garden's plants and the ground
        // under them, gather apart: the surfaces without the ground's light
        // are then drawn by a fragment function without its field tap and
        // pulse rings (PWMeshChunk::groundMaterials).
        Gathering& gathering = gathering_[PWMeshChunk::litAsGround(placed.materials) ? 1 : 0];
        if (gathering.open && gathering.chunk.count + placed.count <= 3 * most) {
            const PWMeshChunk both = joined(gathering.chunk, placed);
            if (longestSide(both) <= PWSceneMesh::chunkSide) {
                gathering.chunk = both;
                gathering.indices.insert(gathering.indices.end(), source_.begin() + start, source_.begin() + end);
                return;
            }
        }
        close(gathering);
        gathering.chunk = placed;
        gathering.indices.assign(source_.begin() + start, source_.begin() + end);
        gathering.open = true;
    }

    void close(Gathering& gathering)
    {
        if (!gathering.open) return;
        gathering.chunk.start = int64_t(indices.size());
        indices.insert(indices.end(), gathering.indices.begin(), gathering.indices.end());
        chunks.push_back(gathering.chunk);
        gathering.open = false;
    }

    const PWSceneMeshBuilder& builder_;
    const std::vector<uint32_t>& source_;
    bool gather_;
    std::array<Gathering, 2> gathering_;   // the other surfaces', the ground's
};

void Chunking::primitive(int64_t start, int64_t end) { place(start, end); }

// Gives each chunk its coarse forms: indices appended to `indices`, over
// copies of its vertices appended to `vertices`.
void coarsen(std::vector<PWMeshChunk>& chunks, std::vector<uint32_t>& indices, std::vector<PWMeshVertex>& vertices)
{
    // A corner keeps to its material and to its primitive's two detail values
    // (a plant's spring among them).
    static constexpr size_t apart[] = {offsetof(PWMeshVertex, position) + 12, offsetof(PWMeshVertex, detail) + 8,
                                       offsetof(PWMeshVertex, detail) + 12};
    const size_t fine = vertices.size();
    std::vector<uint32_t> copied(fine, UINT32_MAX);
    std::vector<uint32_t> used;
    for (PWMeshChunk& chunk : chunks) {
        int64_t finer = chunk.count;
        for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level) {
            const journey::Manifest::Range range{chunk.start, chunk.count, 0};
            const auto bytes =
                std::span(reinterpret_cast<const uint8_t*>(vertices.data()), fine * sizeof(PWMeshVertex));
            auto coarse = coarsenTriangles(bytes, sizeof(PWMeshVertex), std::span<const uint32_t>(indices),
                                           std::span(&range, 1), PWSceneMesh::coarseCells[level], 0.6f, apart);
            if (!coarse || coarse->indices.empty() || float(coarse->indices.size()) > 0.6f * float(finer)) continue;
            finer = int64_t(coarse->indices.size());
            used.clear();
            chunk.coarse[level] = {int64_t(indices.size()), finer};
            for (const uint32_t index : coarse->indices) {
                if (copied[index] == UINT32_MAX) {
                    copied[index] = uint32_t(vertices.size());
                    used.push_back(index);
                    vertices.push_back(vertices[index]);
                }
                indices.push_back(copied[index]);
            }
            for (const uint32_t index : used) copied[index] = UINT32_MAX;
        }
    }
}

} // namespace

PWSceneMesh::PWSceneMesh(gpu::Device& device, int64_t style, int highDetail)
    : PWSceneMesh(device, composed(style, highDetail))
{
}

PWSceneMesh::PWSceneMesh(gpu::Device& device, const PWSceneMeshBuilder& builder)
{
    if (builder.vertices.empty()) throw GeneratedVisualBackendError::resourceAllocation(failure);

    const auto solidCount = int64_t(builder.solidIndices.size());
    const auto translucentCount = int64_t(builder.translucentIndices.size());
    solid_ = {0, solidCount, {}, 0};
    translucent_ = {solidCount, translucentCount, {}, 0};
    translucentParts_ = builder.translucentParts;
    for (PWMeshRange& part : translucentParts_) part.start += solidCount;
    botanicalCenters_ = builder.botanicalCenters;

    // The solid primitives as filed; indices no filed primitive claims are
    // chunked as a primitive of their own.
    Chunking chunking(builder, builder.solidIndices, true);
    int64_t covered = 0;
    for (const PWMeshRange& part : builder.solidParts) {
        const int64_t start = std::clamp<int64_t>(part.start, covered, solidCount);
        const int64_t end = std::clamp<int64_t>(part.start + part.count, start, solidCount);
        chunking.primitive(covered, start);
        chunking.primitive(start, end);
        covered = end;
    }
    chunking.primitive(covered, solidCount);
    chunking.flush();
    solidChunks_ = std::move(chunking.chunks);
    std::vector<PWMeshVertex> vertices = builder.vertices;
    coarsen(solidChunks_, chunking.indices, vertices);

    // The translucent primitives' coarse forms follow them in the index list,
    // their vertices after the solid chunks' copies.
    std::vector<uint32_t> joined;
    joined.reserve(builder.solidIndices.size() + builder.translucentIndices.size());
    joined.insert(joined.end(), builder.solidIndices.begin(), builder.solidIndices.end());
    std::vector<PWMeshChunk> translucentForms;
    translucentForms.reserve(builder.translucentParts.size());
    for (const PWMeshRange& part : builder.translucentParts) {
        PWMeshChunk form;
        form.start = std::clamp<int64_t>(part.start, 0, translucentCount);
        form.count = std::clamp<int64_t>(part.start + part.count, form.start, translucentCount) - form.start;
        translucentForms.push_back(form);
    }
    std::vector<uint32_t> translucentIndices = builder.translucentIndices;
    coarsen(translucentForms, translucentIndices, vertices);
    joined.insert(joined.end(), translucentIndices.begin(), translucentIndices.end());
    indices_ = sharedBuffer(device, joined.data(), joined.size() * sizeof(uint32_t), "Procedural world topology");

    vertices_ = sharedBuffer(device, vertices.data(), vertices.size() * sizeof(PWMeshVertex), "Procedural world surfaces");
    if (chunking.indices.empty()) chunking.indices.push_back(0);   // a buffer is never empty; no chunk names it
    chunkedSolidIndices_ = sharedBuffer(device, chunking.indices.data(), chunking.indices.size() * sizeof(uint32_t),
                                        "Procedural world solid topology in chunks");
    // Each translucent primitive in pieces of its own, for their boxes alone.
    Chunking pieces(builder, builder.translucentIndices, false);
    translucentPieces_.reserve(builder.translucentParts.size());
    for (size_t k = 0; k < builder.translucentParts.size(); ++k) {
        const PWMeshRange& part = builder.translucentParts[k];
        const int64_t start = std::clamp<int64_t>(part.start, 0, translucentCount);
        const int64_t end = std::clamp<int64_t>(part.start + part.count, start, translucentCount);
        const size_t first = pieces.chunks.size();
        pieces.primitive(start, end);
        TranslucentPieces placed{part.start + solidCount, part.count, first, pieces.chunks.size() - first};
        for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level)
            if (const PWMeshChunk::Span form = translucentForms[k].coarse[level]; form.count > 0)
                placed.coarse[level] = {form.start + solidCount, form.count};
        translucentPieces_.push_back(placed);
    }
    translucentChunks_ = std::move(pieces.chunks);
}

} // namespace velorama
