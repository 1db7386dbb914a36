// The finished mesh: what goes into the two GPU buffers and the ranges that
// describe them.

#include "visuals/worlds/spatial/PWSceneMesh.h"

#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>

using namespace velorama;

namespace {

PWSceneMeshBuilder mixedBuild(uint32_t seed, bool silk)
{
    // Primitives of random materials and sizes, solid and translucent interleaved.
    std::mt19937 rng(seed);
    PWSceneMeshBuilder b(silk ? 11 : 3, 0);
    const float materials[] = {0, 2, 2.9f, 3, 4, 4.5f, 6, 8, 9, 11, 12, 17};
    for (int k = 0; k < 14; ++k) {
        const auto columns = int64_t(1 + rng() % 9), rows = int64_t(1 + rng() % 7);
        const float material = materials[rng() % std::size(materials)];
        b.appendDisc(columns, rows, 1.0f + float(k), 0.2f, {float(k), 1, 2}, 0.3f, {{1, 1, 1}, 0, material, 0, 0, 0});
        if (k % 4 == 0) b.botanicalCenters.push_back({float(k), 0, 1, float(k)});
    }
    return b;
}

std::vector<uint32_t> indicesOf(const PWSceneMesh& mesh)
{
    std::vector<uint32_t> out(mesh.indices()->length() / 4);
    std::memcpy(out.data(), mesh.indices()->contents(), mesh.indices()->length());
    return out;
}

TEST(PWSceneMesh, JoinsSolidBeforeTranslucentAndShiftsParts)
{
    gpu::RecordingDevice device;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const PWSceneMeshBuilder b = mixedBuild(seed, seed % 3 == 0);
        const PWSceneMesh mesh(device, b);
        SCOPED_TRACE(seed);
        EXPECT_EQ(mesh.vertices()->label(), "Procedural world surfaces");
        EXPECT_EQ(mesh.indices()->label(), "Procedural world topology");
        // The builder's records first; the chunks' coarse forms' copies after them.
        ASSERT_GE(mesh.vertices()->length(), b.vertices.size() * 64);
        EXPECT_EQ(std::memcmp(mesh.vertices()->contents(), b.vertices.data(), b.vertices.size() * 64), 0);

        const auto indices = indicesOf(mesh);
        const auto solid = int64_t(b.solidIndices.size());
        EXPECT_EQ(mesh.solid(), (PWMeshRange{0, solid, {}, 0}));
        EXPECT_EQ(mesh.translucent(), (PWMeshRange{solid, int64_t(b.translucentIndices.size()), {}, 0}));
        // The translucent primitives' coarse forms after them.
        ASSERT_GE(int64_t(indices.size()), mesh.translucent().start + mesh.translucent().count);
        EXPECT_TRUE(std::equal(b.solidIndices.begin(), b.solidIndices.end(), indices.begin()));
        EXPECT_TRUE(std::equal(b.translucentIndices.begin(), b.translucentIndices.end(), indices.begin() + solid));

        ASSERT_EQ(mesh.translucentParts().size(), b.translucentParts.size());
        if (!mesh.translucentParts().empty()) { EXPECT_EQ(mesh.translucentParts().front().start, solid); }
        for (size_t k = 0; k < b.translucentParts.size(); ++k) {
            const PWMeshRange& part = mesh.translucentParts()[k];
            EXPECT_EQ(part.start, b.translucentParts[k].start + solid);
            EXPECT_EQ(part.count, b.translucentParts[k].count);
            EXPECT_EQ(part.center, b.translucentParts[k].center);
            EXPECT_LE(part.start + part.count, int64_t(indices.size()));
            // The part's indices are its own: every vertex they name carries its material.
            for (int64_t i = part.start; i < part.start + part.count; ++i)
                ASSERT_EQ(int64_t(b.vertices[indices[size_t(i)]].position.w), part.material);
        }
        EXPECT_EQ(mesh.botanicalCenters(), b.botanicalCenters);

        // The same primitives build the same bytes.
        const PWSceneMesh again(device, mixedBuild(seed, seed % 3 == 0));
        EXPECT_EQ(indicesOf(again), indices);
        EXPECT_EQ(std::memcmp(again.vertices()->contents(), mesh.vertices()->contents(), mesh.vertices()->length()), 0);
    }
}

std::vector<uint32_t> chunkedOf(const PWSceneMesh& mesh)
{
    std::vector<uint32_t> out(mesh.chunkedSolidIndices()->length() / 4);
    std::memcpy(out.data(), mesh.chunkedSolidIndices()->contents(), mesh.chunkedSolidIndices()->length());
    return out;
}

bool inside(const PWMeshChunk& chunk, const Float4& p)
{
    return p.x >= chunk.lower.x && p.x <= chunk.upper.x && p.y >= chunk.lower.y && p.y <= chunk.upper.y &&
           p.z >= chunk.lower.z && p.z <= chunk.upper.z;
}

uint32_t materialBitOf(float w)
{
    const float m = std::floor(w + 0.5f);
    return m >= 0.0f && m <= 30.0f ? 1u << uint32_t(m) : PWMeshChunk::otherMaterial;
}

// The chunks lay out every solid triangle once, corners in their order, each
// chunk boxing its vertices and naming their materials; the translucent
// primitives' pieces box theirs.
void expectChunksCover(const PWSceneMeshBuilder& b, const PWSceneMesh& mesh)
{
    using Triangle = std::array<uint32_t, 3>;
    const auto chunked = chunkedOf(mesh);
    std::vector<Triangle> expected, laid;
    for (size_t i = 0; i + 2 < b.solidIndices.size(); i += 3)
        expected.push_back({b.solidIndices[i], b.solidIndices[i + 1], b.solidIndices[i + 2]});
    int64_t next = 0;
    for (const PWMeshChunk& chunk : mesh.solidChunks()) {
        ASSERT_EQ(chunk.start, next);
        ASSERT_GT(chunk.count, 0);
        ASSERT_LE(chunk.count, 3 * PWSceneMesh::chunkTriangles);
        for (int64_t i = chunk.start; i < chunk.start + chunk.count; ++i) {
            const Float4& p = b.vertices[chunked[size_t(i)]].position;
            ASSERT_TRUE(inside(chunk, p)) << "chunk at " << chunk.start;
            ASSERT_NE(chunk.materials & materialBitOf(p.w), 0u);
        }
        for (int64_t i = chunk.start; i < chunk.start + chunk.count; i += 3)
            laid.push_back({chunked[size_t(i)], chunked[size_t(i + 1)], chunked[size_t(i + 2)]});
        next = chunk.start + chunk.count;
    }
    EXPECT_EQ(next, int64_t(b.solidIndices.size()));
    std::sort(expected.begin(), expected.end());
    std::sort(laid.begin(), laid.end());
    EXPECT_EQ(laid, expected);

    ASSERT_EQ(mesh.translucentPieces().size(), mesh.translucentParts().size());
    const auto indices = indicesOf(mesh);
    for (size_t k = 0; k < mesh.translucentParts().size(); ++k) {
        const PWMeshRange& part = mesh.translucentParts()[k];
        const auto& pieces = mesh.translucentPieces()[k];
        EXPECT_EQ(pieces.start, part.start);
        EXPECT_EQ(pieces.count, part.count);
        ASSERT_LE(pieces.first + pieces.pieces, mesh.translucentChunks().size());
        for (int64_t i = part.start; i < part.start + part.count; ++i) {
            const Float4& p = b.vertices[indices[size_t(i)]].position;
            const auto first = mesh.translucentChunks().begin() + std::ptrdiff_t(pieces.first);
            ASSERT_TRUE(std::any_of(first, first + std::ptrdiff_t(pieces.pieces),
                                    [&](const PWMeshChunk& c) { return inside(c, p); }))
                << "part " << k;
        }
    }
}

TEST(PWSceneMesh, ChunksLayOutEverySolidTriangleOnceAndBoxTheirVertices)
{
    gpu::RecordingDevice device;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const PWSceneMeshBuilder b = mixedBuild(seed, seed % 3 == 0);
        expectChunksCover(b, PWSceneMesh(device, b));
    }
    // Whole worlds: a passage of houses, a garden, a valley of water and rocks.
    for (const int style : {19, 7, 0}) {
        SCOPED_TRACE(style);
        PWSceneMeshBuilder b(style, 0);
        b.buildStyle(style);
        const PWSceneMesh mesh(device, b);
        expectChunksCover(b, mesh);
        // Chunks are what a pass can skip, and each is a draw: many, but not tiny.
        EXPECT_GT(mesh.solidChunks().size(), 20u);
        EXPECT_LT(mesh.solidChunks().size(), b.solidIndices.size() / 3 / 64);
    }
}

// The walls, plants and rocks gather apart from the ground, the water, the
// lava and the windows, so a pass draws them without the ground's light.
TEST(PWSceneMesh, ChunksKeepTheGroundsLightApart)
{
    gpu::RecordingDevice device;
    constexpr uint32_t ground = PWMeshChunk::groundMaterials;
    for (int style = 0; style <= 24; ++style) {
        SCOPED_TRACE(style);
        PWSceneMeshBuilder b(style, 0);
        b.buildStyle(style);
        const PWSceneMesh mesh(device, b);
        for (const PWMeshChunk& chunk : mesh.solidChunks()) {
            EXPECT_FALSE((chunk.materials & ground) != 0 && (chunk.materials & ~ground) != 0)
                << "chunk at " << chunk.start << " materials " << chunk.materials;
        }
    }
}

// A chunk's (or translucent primitive's) coarse forms, where it has them:
// each with at most 60% of the triangles of the next finer form, none
// collapsed, over copies of its own records (appended after the builder's,
// each copied once for the form and the copies in one run, so a draw of it
// names few records), and never a triangle across materials or primitives'
// details. The forms follow one another in `list` from `next`.
void expectForms(const PWSceneMeshBuilder& b, const std::vector<PWMeshVertex>& records,
                 const std::vector<uint32_t>& list, int64_t start, int64_t count,
                 const std::array<PWMeshChunk::Span, PWMeshChunk::coarseLevels>& coarse, int64_t& next,
                 size_t& withForm)
{
    std::set<std::array<float, 3>> finePositions;
    for (int64_t i = start; i < start + count; ++i) {
        const Float4& p = b.vertices[list[size_t(i)]].position;
        finePositions.insert({p.x, p.y, p.z});
    }
    const auto fine = uint32_t(b.vertices.size());
    int64_t finer = count;
    for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level) {
        const PWMeshChunk::Span form = coarse[level];
        if (form.count == 0) continue;
        withForm += level == PWMeshChunk::coarseLevels - 1;
        SCOPED_TRACE(::testing::Message() << "form of " << start << " level " << level);
        ASSERT_EQ(form.start, next);
        next += form.count;
        ASSERT_LE(size_t(next), list.size());
        ASSERT_EQ(form.count % 3, 0);
        EXPECT_LE(form.count, finer * 6 / 10);
        finer = form.count;
        uint32_t lowest = UINT32_MAX, highest = 0;
        std::set<uint32_t> named;
        for (int64_t t = form.start; t < form.start + form.count; t += 3) {
            const uint32_t c[3] = {list[size_t(t)], list[size_t(t + 1)], list[size_t(t + 2)]};
            ASSERT_TRUE(c[0] != c[1] && c[1] != c[2] && c[0] != c[2]);
            for (const uint32_t k : c) {
                ASSERT_GE(k, fine);
                ASSERT_LT(k, records.size());
                const PWMeshVertex& v = records[k];
                // Its own corners, so within its box.
                EXPECT_TRUE(finePositions.count({v.position.x, v.position.y, v.position.z}));
                EXPECT_EQ(v.position.w, records[c[0]].position.w);
                EXPECT_EQ(v.detail.z, records[c[0]].detail.z);
                EXPECT_EQ(v.detail.w, records[c[0]].detail.w);
                lowest = std::min(lowest, k), highest = std::max(highest, k);
                named.insert(k);
            }
        }
        EXPECT_EQ(highest - lowest + 1, uint32_t(named.size()));
    }
}

// Every solid chunk's forms after the chunks in the chunked list, and every
// translucent primitive's after the translucent range in the index list.
void expectCoarseForms(const PWSceneMeshBuilder& b, const PWSceneMesh& mesh, size_t& withForm,
                       size_t& translucentWithForm)
{
    std::vector<PWMeshVertex> records(mesh.vertices()->length() / sizeof(PWMeshVertex));
    std::memcpy(records.data(), mesh.vertices()->contents(), mesh.vertices()->length());
    const auto chunked = chunkedOf(mesh);
    int64_t next = mesh.solidChunks().empty() ? 0 : mesh.solidChunks().back().start + mesh.solidChunks().back().count;
    for (const PWMeshChunk& chunk : mesh.solidChunks())
        expectForms(b, records, chunked, chunk.start, chunk.count, chunk.coarse, next, withForm);
    EXPECT_EQ(size_t(next), chunked.size());
    const auto indices = indicesOf(mesh);
    next = mesh.translucent().start + mesh.translucent().count;
    for (const auto& part : mesh.translucentPieces()) {
        size_t coarsest = 0;
        expectForms(b, records, indices, part.start, part.count, part.coarse, next, coarsest);
        translucentWithForm += std::any_of(part.coarse.begin(), part.coarse.end(),
                                           [](const PWMeshChunk::Span& form) { return form.count > 0; });
    }
    EXPECT_EQ(size_t(next), indices.size());
}

TEST(PWSceneMesh, DenseChunksHaveCoarseFormsOverCopiesOfTheirOwnRecords)
{
    gpu::RecordingDevice device;
    // A passage of houses and rain, gardens, a lake under hills.
    for (const int style : {19, 7, 2, 21}) {
        SCOPED_TRACE(style);
        PWSceneMeshBuilder b(style, 0);
        b.buildStyle(style);
        const PWSceneMesh mesh(device, b);
        size_t withForm = 0, translucentWithForm = 0;   // at the coarsest cell; any
        expectCoarseForms(b, mesh, withForm, translucentWithForm);
        EXPECT_GT(withForm, 0u);
        // The gardens' petals.
        if (style == 7 || style == 21) {
            EXPECT_GT(translucentWithForm, 50u);
        }
    }
    // Primitives whose triangles are larger than the coarsest cell have nothing to gather.
    PWSceneMeshBuilder sparse(3, 0);
    for (int k = 0; k < 6; ++k) sparse.appendDisc(6, 2, 5.0f, 0.2f, {float(12 * k), 0, 0}, 0.3f, {{1, 1, 1}, 0, 0, 0, 0, 0});
    const PWSceneMesh mesh(device, sparse);
    for (const PWMeshChunk& chunk : mesh.solidChunks()) EXPECT_EQ(chunk.coarse, decltype(chunk.coarse){});
    for (const auto& part : mesh.translucentPieces()) EXPECT_EQ(part.coarse, decltype(part.coarse){});
    EXPECT_EQ(mesh.vertices()->length(), sparse.vertices.size() * 64);
}

TEST(PWSceneMesh, AllSolidHasAnEmptyTranslucentRangeAtTheEnd)
{
    gpu::RecordingDevice device;
    PWSceneMeshBuilder b(11, 0);
    b.appendCeilingPlane(3, 2, {{1, 1, 1}, 0, 4.0f, 0, 0, 0});   // material 4 is solid in silk
    b.appendFarPlane(2, 2, {{1, 1, 1}, 0, 12.0f, 0, 0, 0});
    const PWSceneMesh mesh(device, b);
    EXPECT_EQ(mesh.translucent(), (PWMeshRange{60, 0, {}, 0}));
    EXPECT_TRUE(mesh.translucentParts().empty());
    EXPECT_EQ(mesh.indices()->length(), 60u * 4);
}

TEST(PWSceneMesh, AnEmptyBuildIsRefused)
{
    gpu::RecordingDevice device;
    PWSceneMeshBuilder empty(0, 1);
    empty.botanicalCenters.push_back({1, 2, 3, 4});   // centres alone are no mesh
    try {
        const PWSceneMesh mesh(device, empty);
        ADD_FAILURE() << "an empty mesh was built";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "procedural world mesh");
    }
}

} // namespace
