// Command buffers come back from their queue once finished and let go: the
// steady state of recording a frame allocates nothing, and a reused buffer
// carries nothing of its last use.

#include "GpuRenderingFixture.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "support/AllocationCounter.h"

using namespace velorama;
using namespace velorama::gpu;
using velorama::testing::GpuRendering;

namespace {

// Textures, buffer, sampler and pipeline are made once per test, so a frame() call measures
// recording and submission and no resource creation.
class GpuCommandBufferReuse : public GpuRendering {
protected:
    void SetUp() override
    {
        GpuRendering::SetUp();
        out = target(PixelFormat::rgba8Unorm, 8, 8);
        source = target(PixelFormat::rgba8Unorm, 4, 4, "source");
        readBack = device->makeBuffer(8 * 8 * 4, StorageMode::shared, nullptr, "read back");
        sampler = device->makeSamplerState({});
        copy = pipeline("vrama_fullscreen_vertex", "vrama_copy_texture_fragment", PixelFormat::rgba8Unorm, shipped);
    }

    // A frame as a world records one: a labelled pass with per-draw constants, a
    // texture and a sampler, a copy out, and a completed handler holding what it
    // hands back (two shared pointers, as an upload pool's handler does).
    void frame(int& completed)
    {
        auto buffer = queue->makeCommandBuffer("a frame with a label longer than fits inline");
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out), "draws, labelled at some length");
        encoder.setRenderPipelineState(copy);
        encoder.setSamplerState(sampler, 0);
        // Each draw brings its own 16 bytes of constants, 640 bytes per frame, so the storage for
        // inline bytes must keep its capacity from one use to the next for the allocation count to
        // stay at zero.
        for (int i = 0; i < 40; ++i) {
            const float constants[4] = {float(i), 0, 0, 1};
            encoder.setBytes(constants, sizeof constants, 1);
            encoder.setTexture(source, 0);
            encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        }
        encoder.endEncoding();
        auto blit = buffer->makeBlitCommandEncoder("read back");
        // A row of 8 pixels at 4 bytes gives the stride of 32; eight rows fill the 256 bytes of
        // readBack exactly.
        blit.copyTextureToBuffer(out, 0, {{0, 0, 0}, {8, 8, 1}}, readBack, 0, 8 * 4);
        blit.endEncoding();
        // The counter is captured by reference and must outlive the handler, so it belongs to the
        // calling test and not to this function.
        buffer->addCompletedHandler([&completed, keep = readBack, also = source](CommandBuffer&) {
            if (keep && also) ++completed;
        });
        buffer->commit();
        // A failed ASSERT returns from frame() alone; the calling test carries on with its loop.
        ASSERT_TRUE(buffer->waitUntilCompleted(10));
        ASSERT_EQ(buffer->error(), "");
    }

    // A frame samples source while drawing to out, then copies out into readBack.
    std::shared_ptr<Texture> out, source;
    std::shared_ptr<Buffer> readBack;
    std::shared_ptr<SamplerState> sampler;
    std::shared_ptr<RenderPipelineState> copy;
};

TEST_F(GpuCommandBufferReuse, SteadyStateFramesAllocateNothing)
{
    int completed = 0;
    // The first frames may allocate while pools and vectors grow, so they run before the window
    // opens. They still count as completed: 3 + 20 = 23.
    for (int warm = 0; warm < 3; ++warm) frame(completed);
    velorama::testing::AllocationWindow window;
    for (int i = 0; i < 20; ++i) frame(completed);
    EXPECT_EQ(window.count(), 0u);
    EXPECT_EQ(completed, 23);
}

TEST_F(GpuCommandBufferReuse, HandlersHoldSmallCallablesInsideAndReleaseWhatTheyCaptureOnce)
{
    auto buffer = queue->makeCommandBuffer("handlers");
    auto captured = std::make_shared<int>(7);
    // The padding makes this larger than the 64 bytes it holds alone, too big for the handler's
    // inline storage. Calling it raises the shared integer, so the call can be seen through
    // captured.
    struct Large {
        std::shared_ptr<int> value;
        char padding[64] = {};
        void operator()(CommandBuffer&) const { ++*value; }
    };
    int calls = 0;
    {
        velorama::testing::AllocationWindow window;
        CompletedHandler small([captured, &calls](CommandBuffer&) { calls += *captured; });
        EXPECT_EQ(window.count(), 0u) << "a lambda holding a shared pointer fits inside";
        CompletedHandler large(Large{captured});
        // The window counts from its start, and small added nothing, so the 1 belongs to large.
        EXPECT_EQ(window.count(), 1u) << "a larger callable goes to the heap";
        // The three owners are captured itself, small and large.
        EXPECT_EQ(captured.use_count(), 3);

        // Moving hands the callable over; the moved-from handler is empty and calling it does nothing.
        CompletedHandler moved(std::move(small));
        CompletedHandler movedLarge = std::move(large);
        EXPECT_FALSE(small);
        EXPECT_FALSE(large);
        EXPECT_EQ(captured.use_count(), 3);
        small(*buffer);
        moved(*buffer);
        movedLarge(*buffer);
        // The order of the calls matters: small is empty and adds nothing, moved adds the 7 it
        // reads, and then movedLarge raises the value to 8. With the last two swapped, calls would
        // be 8.
        EXPECT_EQ(calls, 7);
        EXPECT_EQ(*captured, 8);

        std::vector<CompletedHandler> list;
        for (int i = 0; i < 9; ++i) list.emplace_back([captured](CommandBuffer&) {});
        // Nine new owners join the earlier three. The list reserves nothing, so it reallocates on
        // the way, and a copy left behind by that would push the count past 12.
        EXPECT_EQ(captured.use_count(), 12) << "growing a list moves its handlers";
    }
    // With the block's handlers destroyed, captured is the sole owner again; a missed release
    // would leave more.
    EXPECT_EQ(captured.use_count(), 1);
}

TEST_F(GpuCommandBufferReuse, AReusedBufferStartsClean)
{
    // This first use leaves a label, a pass, a handler, a commit time and an error behind, so the
    // checks on third have something that could leak through.
    auto first = queue->makeCommandBuffer("first");
    first->makeRenderCommandEncoder(clearing(out), "clear").endEncoding();
    int firstHandled = 0;
    first->addCompletedHandler([&](CommandBuffer&) { ++firstHandled; });
    device->failNextExecution("the GPU was unplugged");
    ASSERT_TRUE(commitAndWait(first));
    ASSERT_EQ(first->error(), "the GPU was unplugged");

    // Held by its maker, a finished buffer is never handed out again.
    auto second = queue->makeCommandBuffer("second");
    EXPECT_NE(second.get(), first.get());

    // The address is kept for comparison and is not dereferenced. Because second is still held, it
    // cannot be the buffer that comes back.
    const CommandBuffer* firstAddress = first.get();
    first.reset();
    velorama::testing::AllocationWindow making;
    auto third = queue->makeCommandBuffer("third");
    EXPECT_EQ(making.count(), 0u) << "a finished buffer nobody holds comes back";
    ASSERT_EQ(third.get(), firstAddress);
    EXPECT_EQ(third->label(), "third");
    EXPECT_EQ(third->status(), CommandBuffer::Status::notEnqueued);
    EXPECT_EQ(third->error(), "");
    EXPECT_EQ(third->commitTime(), 0.0);
    EXPECT_TRUE(third->passes().empty());
    EXPECT_TRUE(third->bytesArena().empty());

    auto encoder = third->makeRenderCommandEncoder(clearing(out, {1, 1, 1, 1}), "white");
    encoder.endEncoding();
    ASSERT_EQ(third->passes().size(), 1u);
    EXPECT_EQ(third->passes()[0].label, "white");
    EXPECT_TRUE(third->passes()[0].commands.empty());
    ASSERT_TRUE(commitAndWait(third));
    EXPECT_EQ(third->error(), "");
    EXPECT_EQ(firstHandled, 1) << "the last use's handlers ran once, and only then";
    EXPECT_EQ(device->readPixels(*out)[0], 255);
}

TEST_F(GpuCommandBufferReuse, AFinishedBufferLetsGoOfItsTargets)
{
    // A weak pointer watches the texture without keeping it alive.
    std::weak_ptr<Texture> gone;
    {
        auto scratch = target(PixelFormat::rgba8Unorm, 4, 4, "scratch");
        gone = scratch;
        auto buffer = queue->makeCommandBuffer();
        buffer->makeRenderCommandEncoder(clearing(scratch)).endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        EXPECT_EQ(buffer->passes()[0].renderPass.colorAttachments[0].texture, scratch)
            << "a finished buffer can still be read by its holder";
    }
    // The test's own references ended with the block, so a texture still alive after this poll
    // would be held by the queue. Completion is too early for the release, since the holder may
    // still read the passes.
    queue->poll();
    EXPECT_TRUE(gone.expired()) << "the queue's spare buffers must not keep textures alive";
}

} // namespace
