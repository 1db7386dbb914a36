// The uniform block as the shaders read it: a kernel that includes the
// shipped declaration writes every lane back, and the words must equal the
// C++ record byte for byte, integer lanes as integers.

#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include "platform/gpu/Buffer.h"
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

// Copies the shipped uniform declaration and a test kernel into one temporary folder, builds the
// kernel there, and dispatches it once for each of three records: one with distinct values in its
// lanes, one with defaults but for dynamics.w, and one of defaults alone. The record goes in as
// bytes at index 3 and comes back through the storage buffer at index 0, which the host copies out
// after the commands complete.
TEST(HighFidelityUniformsGpu, ShadersReadEveryLaneAsTheRecordHoldsIt)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    testing::TempDir folder;
    const auto shipped = std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders" / "vrama_hf_uniforms.glsl";
    std::filesystem::copy_file(shipped, folder / "vrama_hf_uniforms.glsl");
    std::filesystem::copy_file(testing::testShadersDirectory() / "vrama_test_hf_uniforms_kernel.comp",
                               folder / "vrama_test_hf_uniforms_kernel.comp");
    gpu::ShaderLibrary library(device->registryID(), folder.path());
    gpu::ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = library.makeFunction("vrama_test_hf_uniforms_kernel");
    ASSERT_TRUE(descriptor.computeFunction);
    auto pipeline = device->makeComputePipelineState(descriptor);
    auto queue = device->makeCommandQueue("hf uniforms");

    // Every lane distinct; integers beyond what a float holds exactly, and one
    // whose bit pattern as a float would be a NaN.
    HighFidelityUniforms a;
    auto* lanes = reinterpret_cast<Float4*>(&a);
    // Fills the float lanes by position, so lane 3 holds 3.25, -3.5, 0.003 and 300000; a swapped
    // or shifted lane then shows up as a wrong word. The integer lanes are set by name afterwards.
    for (size_t i = 0; i < HighFidelityUniforms::floatLaneCount; ++i)
        lanes[i] = {float(i) + 0.25f, -float(i) - 0.5f, float(i) * 1e-3f, float(i) * 1e5f};
    a.clothGrid = {70, 40, 2800, 5};
    a.spatialGrid = {30, 18, 16, 48};
    a.surfaceGrid = {16777217u, 0xFFFFFFFFu, 0x7FC00001u, 8192};
    a.volumeGrid = {64, 36, 28, 12};
    HighFidelityUniforms hybrid;
    hybrid.dynamics.w = 25.0f;
    const HighFidelityUniforms augmented;

    struct Case {
        const HighFidelityUniforms* uniforms;
        uint32_t filler;
    };
    for (const Case c : {Case{&a, 0}, Case{&hybrid, 1}, Case{&augmented, 2}}) {
        // The buffer holds 92 words for the record and one more for the filler. A word the kernel
        // leaves unwritten keeps this pattern and fails the comparison.
        const std::vector<uint32_t> unset(93, 0xDEADBEEFu);
        auto words = device->makeBuffer(unset.size() * 4, gpu::StorageMode::shared, unset.data(), "words");
        auto commands = queue->makeCommandBuffer();
        auto compute = commands->makeComputeCommandEncoder("read uniforms");
        compute.setComputePipelineState(pipeline);
        compute.setStorageBuffer(words, 0, words->length(), 0);
        compute.setBytes(c.uniforms, sizeof(HighFidelityUniforms), 3);
        compute.dispatchThreadsCompatibly({1, 1, 1}, {1, 1, 1});
        // Orders the kernel's writes before the host's read of the buffer contents below.
        compute.memoryBarrier(gpu::barrierBufferUpdate);
        compute.endEncoding();
        commands->commit();
        ASSERT_TRUE(commands->waitUntilCompleted(20));

        std::vector<uint32_t> read(93), expected(92);
        std::memcpy(read.data(), words->contents(), read.size() * 4);
        // The record must be exactly 92 words, or 368 bytes: a larger one would be copied past the
        // end of this vector.
        std::memcpy(expected.data(), c.uniforms, sizeof(HighFidelityUniforms));
        EXPECT_EQ(std::vector<uint32_t>(read.begin(), read.begin() + 92), expected);
        EXPECT_EQ(read[92], c.filler);
    }
}

} // namespace
} // namespace velorama
