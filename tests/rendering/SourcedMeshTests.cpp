/*
 * Checks how packed meshes are split into vertex and index blocks, and how page triangles are
 * subdivided before drawing. The pack writers build payloads in memory from four shared corner
 * records; the reader or the subdivider takes them, and small helpers turn the resulting bytes
 * back into records or indices for exact comparison. Both payload forms go through each path, so a
 * result that depends on how the same triangles were stored shows up as a mismatch.
 */
#include "rendering/SourcedMesh.h"

#include "rendering/NewJourneyPageSubdivision.h"
#include "rendering/SourcedPayload.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velorama {
namespace {

using Bytes = std::vector<uint8_t>;
using pack::SourcedVertexRecord;

// The colour follows the position, so a misplaced or wrongly blended corner shows in both.
// Dividing by 8 is exact for these small whole coordinates: x = 4 gives 0.5.
SourcedVertexRecord vertex(float x, float y, float z)
{
    return {{x, y, z, 1}, {0, 0, 1, 0}, {x / 8, y / 8, z / 8, 1}};
}

// A record is twelve floats, 48 bytes. The division drops a trailing partial record, so tests that
// care about length also compare sizes or whole blocks.
std::vector<SourcedVertexRecord> recordsOf(const Bytes& block)
{
    std::vector<SourcedVertexRecord> out(block.size() / 48);
    std::memcpy(out.data(), block.data(), out.size() * 48);
    return out;
}

std::vector<uint32_t> indicesOf(const Bytes& block)
{
    std::vector<uint32_t> out(block.size() / 4);
    std::memcpy(out.data(), block.data(), out.size() * 4);
    return out;
}

// Skips the header of four 32-bit words; the payload must hold at least those 16 bytes.
Bytes bodyOf(const Bytes& payload) { return Bytes(payload.begin() + 16, payload.end()); }

// Corners of a square with side 4, so quarter points along its edges land on whole coordinates. B
// and C form the diagonal both triangles share.
const SourcedVertexRecord A = vertex(0, 0, 0), B = vertex(4, 0, 0), C = vertex(0, 4, 0), D = vertex(4, 4, 0);

TEST(SourcedMesh, SingleFrameMeshesKeepTheIndexFormOnlyWhenItIsSmaller)
{
    // Two triangles sharing an edge: 192 + 24 = 216 < 288.
    const SourcedMeshBlocks shared = readSourcedMesh(pack::writeVam1({A, B, C, C, B, D}, 1), 6, 1);
    // Unique records stay in order of first appearance, which fixes the index values expected
    // below.
    EXPECT_EQ(recordsOf(shared.vertices), (std::vector<SourcedVertexRecord>{A, B, C, D}));
    ASSERT_TRUE(shared.indices);
    EXPECT_EQ(indicesOf(*shared.indices), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));

    // Three distinct records: 144 + 12 >= 144, the body comes back unchanged.
    const Bytes single = pack::writeVam1({A, B, C}, 1);
    const SourcedMeshBlocks distinct = readSourcedMesh(single, 3, 1);
    EXPECT_EQ(distinct.vertices, bodyOf(single));
    EXPECT_FALSE(distinct.indices);

    // Records equal but for the sign of one zero are two vertices.
    SourcedVertexRecord negativeZero = A;
    // -0.0f equals 0.0f in a float comparison, so only a comparison of the bytes keeps this record
    // apart from A.
    negativeZero.position.z = -0.0f;
    const SourcedMeshBlocks zeros = readSourcedMesh(pack::writeVam1({A, B, C, negativeZero, B, C}, 1), 6, 1);
    EXPECT_EQ(zeros.vertices.size(), 4u * 48);
    EXPECT_EQ(indicesOf(*zeros.indices), (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));
}

TEST(SourcedMesh, MultiFrameAndIndexedPayloadsAreSplitAsStored)
{
    // Two identical frames are still two frames.
    const Bytes frames = pack::writeVam1({A, B, C, C, B, D, A, B, C, C, B, D}, 2);
    const SourcedMeshBlocks animated = readSourcedMesh(frames, 6, 2);
    EXPECT_EQ(animated.vertices, bodyOf(frames));
    EXPECT_FALSE(animated.indices);

    // VAM2 splits at 16 + 48·U whatever F says.
    const Bytes indexed = pack::writeVam2({A, B, C, D}, {0, 1, 2, 2, 1, 3});
    for (int64_t f : {1, 2}) {
        const SourcedMeshBlocks blocks = readSourcedMesh(indexed, 6, f);
        EXPECT_EQ(recordsOf(blocks.vertices), (std::vector<SourcedVertexRecord>{A, B, C, D}));
        ASSERT_TRUE(blocks.indices);
        EXPECT_EQ(indicesOf(*blocks.indices), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    }
}

// Blends all twelve floats alike. The weights must sum to 1, or the position's w and the normal
// would no longer match the inputs; quarters keep the arithmetic exact, so results can be compared
// with equality.
SourcedVertexRecord mix(const SourcedVertexRecord& a, float wa, const SourcedVertexRecord& b, float wb)
{
    float fa[12], fb[12], r[12];
    std::memcpy(fa, &a, 48);
    std::memcpy(fb, &b, 48);
    for (size_t k = 0; k < 12; ++k) r[k] = wa * fa[k] + wb * fb[k];
    SourcedVertexRecord out;
    std::memcpy(&out, r, 48);
    return out;
}

TEST(NewJourneyPageSubdivision, CutsEveryTriangleIntoSixteenInGridOrder)
{
    using namespace journey;
    const std::vector<Manifest::Material> materials = {{.color = {1, 1, 1, 1}}};
    for (const Bytes& payload : {pack::writeVam1({A, B, C, C, B, D}, 1), pack::writeVam2({A, B, C, D}, {0, 1, 2, 2, 1, 3})}) {
        const ModelSource source = subdividePageSource(6, materials, {{0, 3, 0}, {3, 3, 0}}, payload);
        EXPECT_EQ(source.manifest.vertices, 96);
        EXPECT_EQ(source.manifest.frames, 1);
        EXPECT_FALSE(source.manifest.uniqueVertices);
        EXPECT_EQ(source.manifest.materials, materials);
        // Sixteen triangles of three corners make 48 records per source triangle. The two ranges
        // stay separate although they share a material.
        EXPECT_EQ(source.manifest.ranges, (std::vector<Manifest::Range>{{0, 48, 0}, {48, 48, 0}}));
        EXPECT_FALSE(source.preparedModel);

        ASSERT_EQ(source.data.size(), 16u + 96 * 48);
        uint32_t header[4];
        std::memcpy(header, source.data.data(), 16);
        // The result is a plain record list even when the input was indexed.
        EXPECT_EQ(header[0], SourcedPayload::vam1);
        EXPECT_EQ(header[1], 1u);
        EXPECT_EQ(header[2], 96u);
        EXPECT_EQ(header[3], 1u);

        const auto records = recordsOf(bodyOf(source.data));
        // First triangle of the first source triangle, then its last.
        EXPECT_EQ(records[0], A);
        EXPECT_EQ(records[1], mix(A, 0.75f, B, 0.25f));
        EXPECT_EQ(records[2], mix(A, 0.75f, C, 0.25f));
        // The last small triangle sits at corner B: its corners are (3, 0, 0), B itself and (3, 1,
        // 0).
        EXPECT_EQ(records[45], mix(A, 0.25f, B, 0.75f));
        EXPECT_EQ(records[46], B);
        EXPECT_EQ(records[47], mix(B, 0.75f, C, 0.25f));
        // The second source triangle C B D follows.
        EXPECT_EQ(records[48], C);
        // 94 is 48 + 46, the same place in the second block that B holds in the first, since B is
        // the second corner of both source triangles.
        EXPECT_EQ(records[94], B);
    }
}

TEST(NewJourneyPageSubdivision, RangesScaleBySixteen)
{
    using namespace journey;
    std::vector<SourcedVertexRecord> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(vertex(float(i), 1, 2));
    const ModelSource source =
        subdividePageSource(9, {{.color = {1, 0, 0, 1}}}, {{3, 6, 0}}, pack::writeVam1(nine, 1));
    // Start and count both scale: 3 becomes 48 and 6 becomes 96. The first triangle lies in no
    // range yet is still subdivided, hence 9 × 16 = 144 vertices.
    EXPECT_EQ(source.manifest.ranges, (std::vector<Manifest::Range>{{48, 96, 0}}));
    EXPECT_EQ(source.manifest.vertices, 144);
}

} // namespace
} // namespace velorama
