#include "visuals/framework/SourcedVertexStreams.h"

#include "ControlledFenceDevice.h"
#include "platform/Localization.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velorama {
namespace {

using journey::ModelSource;

MeshVertex vertex(float x, float y) { return {{x, y, 0, 1}, {0, 0, 1, 0}, {1, 1, 1, 1}}; }

ModelSource sourceOf(std::vector<uint8_t> payload)
{
    ModelSource source;
    source.data = std::move(payload);
    return source;
}

std::vector<uint8_t> contentsOf(const gpu::Buffer& buffer)
{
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
    ASSERT_EQ(quad->vertices->length(), 4u * sizeof(MeshVertex));
    MeshVertex uploaded[4];
    std::memcpy(uploaded, quad->vertices->contents(), sizeof uploaded);
    EXPECT_EQ(uploaded[3], d);
    ASSERT_TRUE(quad->indices);
    EXPECT_EQ(quad->indices->length(), 24u);
    EXPECT_EQ(quad->indices->label().rfind("buffer#", 0), 0u);   // unlabelled

    // Two frames: the plain records, no index buffer.
    const auto frames = pack::writeVam1({a, b, c, a, b, d}, 2);
    const auto animated = buildSourcedVertexStreams(sourceOf(frames), 3, 2, device, "flag");
    EXPECT_EQ(contentsOf(*animated->vertices), std::vector<uint8_t>(frames.begin() + 16, frames.end()));
    EXPECT_FALSE(animated->indices);
}

TEST(SourcedVertexStreams, AFailedBufferNamesTheStreamAndTheModel)
{
    testing::ControlledFenceDevice device;
    device.failAllocations = true;
    clearStringTable();
    try {
        buildSourcedVertexStreams(sourceOf(pack::writeVam1({vertex(0, 0), vertex(1, 0), vertex(0, 1)}, 1)), 3, 1,
                                  device, "book");
        ADD_FAILURE() << "built without buffers";
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(e.payload(), "sourced vertex stream: book");
        EXPECT_STREQ(e.what(), "The GPU could not allocate sourced vertex stream: book.");
    }
}

} // namespace
} // namespace velorama
