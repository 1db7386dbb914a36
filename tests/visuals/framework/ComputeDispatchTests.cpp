/*
 * Checks on a recording device how a thread grid is turned into whole work groups, and how shared
 * compute pipelines are cached. The first test compares the group arithmetic with known counts and
 * then with the dispatch an encoder records. The second counts the pipelines each device has made,
 * which shows when the cache was used.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SharedComputePipelines.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

TEST(ComputeDispatch, WholeGroupsCoverTheGridAndAnEmptyAxisDispatchesNothing)
{
    struct Case {
        uint32_t extent, group, groups;
    };
    // Counts round up: 1000 / 16 = 62.5 gives 63. A group size of 0 counts as 1. For UINT32_MAX,
    // adding 15 before dividing would wrap to 14 in 32 bits and give 0 groups instead of 2^28.
    for (const auto& c : {Case{1000, 16, 63}, Case{563, 16, 36}, Case{16, 16, 1}, Case{17, 16, 2}, Case{1, 16, 1},
                          Case{0, 16, 0}, Case{5, 1, 5}, Case{5, 0, 5}, Case{UINT32_MAX, 16, 268435456}}) {
        SCOPED_TRACE(std::to_string(c.extent) + " / " + std::to_string(c.group));
        EXPECT_EQ(ComputeCommandEncoder::threadgroupCount(c.extent, c.group), c.groups);
    }

    RecordingDevice device;
    auto kernel = sharedComputePipeline("vrama_fill_texture_kernel", device);
    auto queue = device.makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    auto encoder = buffer->makeComputeCommandEncoder("grid");
    encoder.setComputePipelineState(kernel);
    encoder.dispatchThreadsCompatibly({1000, 563, 1}, {16, 16, 1});
    // One zero axis empties the whole grid, so the pass still ends with the first call's dispatch
    // as its last command.
    encoder.dispatchThreadsCompatibly({1000, 0, 1}, {16, 16, 1});
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(1));
    const auto passes = device.passes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].dispatches, 1u) << "an empty grid dispatches nothing";
    EXPECT_EQ(passes[0].commands.back(), "dispatch 63x36x1");
}

TEST(ComputeDispatch, SharedComputePipelinesCompileOncePerDeviceAndMissingKernelsCacheNothing)
{
    RecordingDevice first, second;
    auto a = sharedComputePipeline("vrama_fill_texture_kernel", first);
    auto b = sharedComputePipeline("vrama_fill_texture_kernel", first);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first.madePipelines().size(), 1u);
    auto c = sharedComputePipeline("vrama_fill_texture_kernel", second);
    EXPECT_NE(a, c);
    EXPECT_EQ(second.madePipelines().size(), 1u);

    // The second attempt must fail just like the first, which shows that the failed lookup left no
    // entry behind for the name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            sharedComputePipeline("vrama_no_such_kernel", first);
            ADD_FAILURE() << "a missing kernel made a pipeline";
        } catch (const GeneratedVisualBackendError& e) {
            EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::missingShader);
            EXPECT_EQ(e.payload(), "vrama_no_such_kernel");
            EXPECT_STREQ(e.what(), "The GPU visual shader “vrama_no_such_kernel” is unavailable.");
        }
    }
    EXPECT_EQ(first.madePipelines().size(), 1u);
}
