// The compiled records as a shader sees them: every starter's nodes, mappings
// and routes uploaded into the buffers the renderer allocates, read member by
// member by a kernel that includes the shipped record declarations, and
// written back as words that must equal the C++ records byte for byte.

#include "craft/compiler/CraftCompiler.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/ShaderLibrary.h"

#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velorama {
namespace {

using namespace gpu;

// Programs are padded up to these sizes. The dispatch below takes its thread count from
// kMappingCapacity, which is at least as large as the other two; keep that true when changing
// them.
constexpr size_t kNodeCapacity = 64, kMappingCapacity = 128, kConnectionCapacity = 128;

// Makes a shared buffer of exactly capacity records, with value-initialised ones after the real
// ones. The capacity must be no smaller than records.size(), or the copy would run past the end of
// padded; the test asserts this before it calls.
template <typename Record>
std::shared_ptr<Buffer> upload(Device& device, const std::vector<Record>& records, size_t capacity, const char* label)
{
    std::vector<Record> padded(capacity);
    std::copy(records.begin(), records.end(), padded.begin());
    return device.makeBuffer(capacity * sizeof(Record), StorageMode::shared, padded.data(), label);
}

// Adds the raw bytes of the records to the end of the word list. The record size has to be a
// multiple of 4, since the division would drop a remainder. Four nodes of 160 bytes add 640 / 4 =
// 160 words.
template <typename Record>
void appendBytes(std::vector<uint32_t>& words, const std::vector<Record>& records)
{
    const size_t at = words.size();
    words.resize(at + records.size() * sizeof(Record) / 4);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!records.empty()) std::memcpy(words.data() + at, records.data(), records.size() * sizeof(Record));
}

TEST(CraftRecordsUpload, EveryStarterReadsBackLaneForLaneInTheShader)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    // The kernel and the shipped declarations are put side by side in one folder, so the include
    // finds the real file and not a test copy that could drift from it. The folder is declared
    // before the library and so outlives it.
    testing::TempDir folder;
    const auto shipped = std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders" / "craft_records.glsl";
    std::filesystem::copy_file(shipped, folder / "craft_records.glsl");
    std::filesystem::copy_file(testing::testShadersDirectory() / "vrama_test_craft_records_kernel.comp",
                               folder / "vrama_test_craft_records_kernel.comp");
    ShaderLibrary library(device->registryID(), folder.path());
    ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = library.makeFunction("vrama_test_craft_records_kernel");
    ASSERT_TRUE(descriptor.computeFunction);
    auto pipeline = device->makeComputePipelineState(descriptor);
    auto queue = device->makeCommandQueue("craft records");

    for (CraftStarterTemplate starter : craftStarterTemplate::allCases) {
        SCOPED_TRACE(std::string(craftStarterTemplate::rawValue(starter)));
        const CompiledCraftProgram program = craftCompiler::compile(CraftDocument::starter(starter), 1);
        // These have to stop the test, because upload relies on the counts fitting.
        ASSERT_LE(program.nodes.size(), kNodeCapacity);
        ASSERT_LE(program.mappings.size(), kMappingCapacity);
        ASSERT_LE(program.connections.size(), kConnectionCapacity);

        // Nodes, then mappings, then connections, with no gaps. The kernel has to write its words
        // in this same order for the comparison to hold.
        std::vector<uint32_t> expected;
        appendBytes(expected, program.nodes);
        appendBytes(expected, program.mappings);
        appendBytes(expected, program.connections);
        // Every word starts as a value no record holds, so a lane the kernel skips shows.
        const std::vector<uint32_t> unset(std::max<size_t>(expected.size(), 1), 0xDEADBEEFu);

        auto nodes = upload(*device, program.nodes, kNodeCapacity, "nodes");
        auto mappings = upload(*device, program.mappings, kMappingCapacity, "mappings");
        auto connections = upload(*device, program.connections, kConnectionCapacity, "connections");
        // At least one word long even if a starter has no records, so no buffer of length zero is
        // requested.
        auto words = device->makeBuffer(unset.size() * 4, StorageMode::shared, unset.data(), "words");
        // The real counts are passed on their own because the buffers are padded and their lengths
        // do not tell where the records end. The fourth word fills up the group of four.
        const uint32_t counts[4] = {uint32_t(program.nodes.size()), uint32_t(program.mappings.size()),
                                    uint32_t(program.connections.size()), 0};

        auto commands = queue->makeCommandBuffer();
        auto compute = commands->makeComputeCommandEncoder("read records");
        compute.setComputePipelineState(pipeline);
        // The numbers 0 to 4 are the binding points, and they have to match those declared in the
        // kernel.
        compute.setStorageBuffer(nodes, 0, nodes->length(), 0);
        compute.setStorageBuffer(mappings, 0, mappings->length(), 1);
        compute.setStorageBuffer(connections, 0, connections->length(), 2);
        compute.setStorageBuffer(words, 0, words->length(), 3);
        compute.setBytes(counts, sizeof counts, 4);
        compute.dispatchThreadsCompatibly({uint32_t(kMappingCapacity), 1, 1}, {64, 1, 1});
        // Placed after the dispatch, so that the kernel's writes come before whatever uses the
        // buffer next.
        compute.memoryBarrier(barrierBufferUpdate);
        compute.endEncoding();
        commands->commit();
        // The words can be read only once the GPU is done. On a timeout the test ends here instead
        // of comparing a half-written buffer.
        ASSERT_TRUE(commands->waitUntilCompleted(20));

        std::vector<uint32_t> read(expected.size());
        std::memcpy(read.data(), words->contents(), read.size() * 4);
        // Without this, a starter that lost its nodes could compare two empty lists and pass. Only
        // the blank one may have none.
        EXPECT_FALSE(program.nodes.empty() && starter != CraftStarterTemplate::blank);
        // Compares bit patterns, so unlike program equality it tells -0 from 0.
        EXPECT_EQ(read, expected);
    }
}

} // namespace
} // namespace velorama
