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
        ASSERT_EQ(mesh.vertices()->length(), b.vertices.size() * 64);
        EXPECT_EQ(std::memcmp(mesh.vertices()->contents(), b.vertices.data(), mesh.vertices()->length()), 0);

        const auto indices = indicesOf(mesh);
        const auto solid = int64_t(b.solidIndices.size());
        EXPECT_EQ(mesh.solid(), (PWMeshRange{0, solid, {}, 0}));
        EXPECT_EQ(mesh.translucent(), (PWMeshRange{solid, int64_t(b.translucentIndices.size()), {}, 0}));
        ASSERT_EQ(int64_t(indices.size()), mesh.translucent().start + mesh.translucent().count);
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
