/*
 * Checks how a model's packed vertex payload becomes GPU buffers. Each test writes a payload with
 * the packer's own writer, wraps it in a model source and builds the streams on a test device,
 * then reads the buffers back. A still model is drawn indexed from its unique vertices, while one
 * with several frames keeps its plain records. A finely divided still model also gets a smaller
 * coarse form, and a failed allocation is reported with the name of the model.
 */
#include "visuals/framework/SourcedVertexStreams.h"

#include "ControlledFenceDevice.h"
#include "platform/Localization.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velorama {
namespace {

using journey::ModelSource;

// Only x and y vary, so two calls with the same arguments give equal records, which is what lets
// the builder merge corners shared by triangles.
MeshVertex vertex(float x, float y) { return {{x, y, 0, 1}, {0, 0, 1, 0}, {1, 1, 1, 1}}; }

// Leaves the manifest at its defaults; the tests of the coarse form fill in its ranges themselves.
ModelSource sourceOf(std::vector<uint8_t> payload)
{
    ModelSource source;
    source.data = std::move(payload);
    return source;
}

std::vector<uint8_t> contentsOf(const gpu::Buffer& buffer)
{
    // Copies the whole buffer length, so a comparison also catches extra bytes at the end.
    const auto* bytes = static_cast<const uint8_t*>(buffer.contents());
    return std::vector<uint8_t>(bytes, bytes + buffer.length());
}

TEST(SourcedVertexStreams, UploadsTheBlocksOfEachLayout)
{
    gpu::RecordingDevice device;
    const MeshVertex a = vertex(0, 0), b = vertex(1, 0), c = vertex(0, 1), d = vertex(1, 1);

    // Shared edge: drawn indexed from four unique vertices.
    const auto quad = buildSourcedVertexStreams(sourceOf(pack::writeVam1({a, b, c, c, b, d}, 1)), 6, 1, device, "book");
    EXPECT_EQ(quad->vertices->label(), "book: exact source vertices");
    // Six records hold four different vertices, since b and c are each used twice. This is an
    // ASSERT because the copy below reads four records from the buffer.
    ASSERT_EQ(quad->vertices->length(), 4u * sizeof(MeshVertex));
    MeshVertex uploaded[4];
    std::memcpy(uploaded, quad->vertices->contents(), sizeof uploaded);
    // d appears last in the payload, so it takes the last place when unique vertices keep the
    // order in which they first occur.
    EXPECT_EQ(uploaded[3], d);
    ASSERT_TRUE(quad->indices);
    // Six indices of four bytes each.
    EXPECT_EQ(quad->indices->length(), 24u);
    EXPECT_EQ(quad->indices->label().rfind("buffer#", 0), 0u);   // unlabelled

    // Two frames: the plain records, no index buffer.
    const auto frames = pack::writeVam1({a, b, c, a, b, d}, 2);
    // The count passed is per frame: six records make two frames of three.
    const auto animated = buildSourcedVertexStreams(sourceOf(frames), 3, 2, device, "flag");
    // The payload starts with a 16-byte header; what follows it must be uploaded byte for byte.
    EXPECT_EQ(contentsOf(*animated->vertices), std::vector<uint8_t>(frames.begin() + 16, frames.end()));
    EXPECT_FALSE(animated->indices);
}

// A finely tessellated still model takes a coarse form whose records are
// only those its list uses, each once: the vertex stage runs over every
// record an indexed draw's indices span. A model too coarse to gain, or one
// with frames, takes none.
TEST(SourcedVertexStreams, AFineStillModelTakesACompactCoarseForm)
{
    gpu::RecordingDevice device;
    // A unit disc's fan of 96 slivers about its centre, facing +z.
    std::vector<MeshVertex> records;
    // Each sliver adds three records, 288 in all. The end of one sliver and the start of the next
    // come from the same expression, so their shared rim point is bitwise equal and can be merged.
    for (int i = 0; i < 96; ++i) {
        const float a = 6.2831853f * float(i) / 96.0f, b = 6.2831853f * float(i + 1) / 96.0f;
        records.push_back(vertex(0, 0));
        records.push_back(vertex(std::cos(a), std::sin(a)));
        records.push_back(vertex(std::cos(b), std::sin(b)));
    }
    ModelSource source = sourceOf(pack::writeVam1(records, 1));
    // One range covers all 288 records, and the coarse form must answer it with one range of its
    // own.
    source.manifest.ranges = {{0, int64_t(records.size()), 0}};
    const auto disc = buildSourcedVertexStreams(source, int64_t(records.size()), 1, device, "disc");
    ASSERT_TRUE(disc->coarseVertices);
    ASSERT_TRUE(disc->coarseIndices);
    EXPECT_FLOAT_EQ(disc->coarseCell, 1.0f / 6.0f);
    ASSERT_EQ(disc->coarseRanges.size(), 1u);
    const size_t kept = disc->coarseVertices->length() / sizeof(MeshVertex);
    // 97 counts the centre and 96 rim points. Integer division makes the limit 48, so fewer than
    // half of the points may remain.
    EXPECT_LT(kept, 97u / 2);
    std::vector<uint32_t> indices(disc->coarseIndices->length() / 4);
    std::memcpy(indices.data(), disc->coarseIndices->contents(), indices.size() * 4);
    // With a single range, its count has to account for the whole index buffer.
    EXPECT_EQ(int64_t(indices.size()), disc->coarseRanges[0].count);
    std::vector<bool> used(kept, false);
    for (const uint32_t i : indices) {
        // Stops the test before an index outside the coarse records could write past the end of
        // used.
        ASSERT_LT(i, kept);
        used[i] = true;
    }
    // No record may be left unreferenced, because it would cost vertex work without being drawn.
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    // Each of its records is one of the model's own.
    std::vector<MeshVertex> coarse(kept);
    std::memcpy(coarse.data(), disc->coarseVertices->contents(), kept * sizeof(MeshVertex));
    // Coarsening has to pick existing records, not average them, so normals and colours stay ones
    // the model really has.
    for (const MeshVertex& v : coarse) EXPECT_NE(std::find(records.begin(), records.end(), v), records.end());

    ModelSource triangle = sourceOf(pack::writeVam1({vertex(0, 0), vertex(1, 0), vertex(0, 1)}, 1));
    triangle.manifest.ranges = {{0, 3, 0}};
    EXPECT_FALSE(buildSourcedVertexStreams(triangle, 3, 1, device, "one")->coarseVertices);
    // Two frames of 288 records, as many per frame as the disc, so the triangle count alone cannot
    // be the reason for refusing a coarse form.
    ModelSource twoFrames = sourceOf(pack::writeVam1(std::vector<MeshVertex>(records.size() * 2, vertex(0, 0)), 2));
    twoFrames.manifest.ranges = source.manifest.ranges;
    EXPECT_FALSE(buildSourcedVertexStreams(twoFrames, int64_t(records.size()), 2, device, "flag")->coarseVertices);
}

TEST(SourcedVertexStreams, AFailedBufferNamesTheStreamAndTheModel)
{
    // This device can be told to refuse allocations, which leads the builder into its error path.
    testing::ControlledFenceDevice device;
    device.failAllocations = true;
    // Empties the string table first, because what() is compared with an exact English sentence
    // below.
    clearStringTable();
    try {
        buildSourcedVertexStreams(sourceOf(pack::writeVam1({vertex(0, 0), vertex(1, 0), vertex(0, 1)}, 1)), 3, 1,
                                  device, "book");
        ADD_FAILURE() << "built without buffers";
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        // The payload joins the kind of stream with the label passed to the builder, and what()
        // sets the same payload into a full sentence.
        EXPECT_EQ(e.payload(), "sourced vertex stream: book");
        EXPECT_STREQ(e.what(), "The GPU could not allocate sourced vertex stream: book.");
    }
}

} // namespace
} // namespace velorama
