#include "ControlledFenceDevice.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/GpuTestDevice.h"
#include "support/SanitizerSlowdown.h"
#include "visuals/framework/VisualGPUUploadPool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <cstring>
#include <set>

using namespace velorama;
using velorama::testing::ControlledFenceDevice;

namespace {

// Frames on a device whose fences signal only when the test says so.
class UploadPool : public ::testing::Test {
protected:
    void TearDown() override
    {
        device.signalAll();
        queue->waitUntilIdle(1.0);
    }

    std::shared_ptr<gpu::CommandBuffer> frame() { return queue->makeCommandBuffer("frame"); }

    // Commits and returns the fence number the frame will signal.
    uintptr_t commit(const std::shared_ptr<gpu::CommandBuffer>& buffer)
    {
        buffer->commit();
        return device.executedCount();
    }

    std::shared_ptr<gpu::Buffer> upload(float value, gpu::CommandBuffer& buffer, size_t floats = 4)
    {
        std::vector<float> bytes(floats, value);
        return pool->upload(bytes.data(), bytes.size() * sizeof(float), buffer);
    }

    ControlledFenceDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("uploads");
    std::unique_ptr<VisualGPUUploadPool> pool = std::make_unique<VisualGPUUploadPool>(device);
};

TEST_F(UploadPool, NeverLendsABufferBeforeItsFenceHasSignalled)
{
    auto first = frame();
    const auto lent = upload(1.0f, *first);
    ASSERT_NE(lent, nullptr);
    float copied[4];
    std::memcpy(copied, lent->contents(), sizeof copied);
    EXPECT_EQ(copied[3], 1.0f);
    const auto fence = commit(first);

    // However often the queue is polled, an unsignalled fence keeps the buffer lent.
    for (int i = 0; i < 5; ++i) {
        queue->poll();
        auto next = frame();
        const auto other = upload(2.0f, *next);
        EXPECT_NE(other, lent);
        EXPECT_EQ(static_cast<float*>(lent->contents())[0], 1.0f);   // never overwritten in flight
        commit(next);
    }
    EXPECT_EQ(pool->availableCount(), 0u);

    device.signal(fence);
    queue->poll();
    EXPECT_EQ(pool->availableCount(), 1u);
    auto later = frame();
    EXPECT_EQ(upload(3.0f, *later), lent);
    EXPECT_EQ(static_cast<float*>(lent->contents())[0], 3.0f);
    commit(later);
}

TEST_F(UploadPool, BuffersComeBackInCompletionOrderAndAreReused)
{
    std::set<gpu::Buffer*> seen;
    std::vector<uintptr_t> fences;
    // Three frames in flight, then steady state: each new frame reuses the oldest.
    for (int i = 0; i < 12; ++i) {
        auto buffer = frame();
        seen.insert(upload(float(i), *buffer).get());
        fences.push_back(commit(buffer));
        if (fences.size() >= 3) device.signal(fences[fences.size() - 3]);
        queue->poll();
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(device.buffersMade, 3);
}

TEST_F(UploadPool, UploadsOfOneFrameGetDistinctBuffersThatAllReturn)
{
    auto buffer = frame();
    const auto a = upload(1.0f, *buffer);
    const auto b = upload(2.0f, *buffer);
    EXPECT_NE(a, b);
    device.signal(commit(buffer));
    queue->poll();
    EXPECT_EQ(pool->availableCount(), 2u);
}

TEST_F(UploadPool, LengthsAreMatchedExactly)
{
    auto buffer = frame();
    const auto small = upload(1.0f, *buffer, 4);
    device.signal(commit(buffer));
    queue->poll();
    ASSERT_EQ(pool->availableCount(), 1u);

    auto next = frame();
    const auto large = upload(1.0f, *next, 8);
    EXPECT_NE(large, small);
    EXPECT_EQ(large->length(), 32u);
    EXPECT_EQ(pool->availableCount(), 1u);   // the small one still waits for its length
    EXPECT_EQ(upload(1.0f, *next, 4), small);
    commit(next);
}

TEST_F(UploadPool, KeepsAtMostNinetySixFreeBuffers)
{
    auto buffer = frame();
    std::vector<std::weak_ptr<gpu::Buffer>> lent;
    for (int i = 0; i < 100; ++i) lent.push_back(upload(float(i), *buffer));
    device.signal(commit(buffer));
    queue->poll();
    EXPECT_EQ(pool->availableCount(), VisualGPUUploadPool::maximumAvailable);
    int released = 0;
    for (const auto& weak : lent) released += weak.expired() ? 1 : 0;
    EXPECT_EQ(released, 4);
}

TEST_F(UploadPool, CompletionAfterThePoolIsGoneReleasesTheBuffer)
{
    auto buffer = frame();
    std::weak_ptr<gpu::Buffer> lent = upload(1.0f, *buffer);
    const auto fence = commit(buffer);
    pool.reset();
    EXPECT_FALSE(lent.expired());   // the GPU may still read it
    device.signal(fence);
    EXPECT_NO_THROW(queue->poll());
    buffer.reset();
    EXPECT_TRUE(lent.expired());
}

TEST_F(UploadPool, FailedAllocationLendsNothing)
{
    auto buffer = frame();
    device.failAllocations = true;
    EXPECT_EQ(upload(1.0f, *buffer), nullptr);
    EXPECT_EQ(pool->upload(nullptr, 0, *buffer), nullptr);
    device.failAllocations = false;
    EXPECT_NE(upload(1.0f, *buffer), nullptr);
    commit(buffer);
}

TEST_F(UploadPool, CopiesAWholeSourceBuffer)
{
    const std::array<float, 3> values{0.25f, 0.5f, 0.75f};
    auto source = device.makeBuffer(sizeof values, gpu::StorageMode::shared, values.data(), "state");
    auto buffer = frame();
    const auto copy = pool->upload(*source, *buffer);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->length(), sizeof values);
    EXPECT_EQ(std::memcmp(copy->contents(), values.data(), sizeof values), 0);
    auto gpuOnly = device.makeBuffer(16, gpu::StorageMode::private_, nullptr, "gpu only");
    EXPECT_THROW(pool->upload(*gpuOnly, *buffer), std::invalid_argument);
    commit(buffer);
}

// The same guarantee on a real GL device: the buffer comes back only through
// the completed handler, after the GL fence of its command buffer.
TEST(UploadPoolOnGl, ReturnsBuffersOnlyAfterTheFrameCompleted)
{
    auto device = velorama::testing::makeHeadlessDevice();
    auto queue = device->makeCommandQueue("uploads");
    VisualGPUUploadPool pool(*device);
    const float bytes[4] = {1, 2, 3, 4};

    auto first = queue->makeCommandBuffer();
    const auto lent = pool.upload(bytes, sizeof bytes, *first);
    ASSERT_NE(lent, nullptr);
    first->commit();   // runs at once on the render thread; its handlers wait for the next poll
    auto second = queue->makeCommandBuffer();
    EXPECT_NE(pool.upload(bytes, sizeof bytes, *second), lent);
    ASSERT_TRUE(first->waitUntilCompleted(10.0));
    EXPECT_EQ(pool.availableCount(), 1u);
    EXPECT_EQ(pool.upload(bytes, sizeof bytes, *second), lent);
    second->commit();
    EXPECT_TRUE(queue->waitUntilIdle(10.0));
}

// The output records on its own thread and gives the GPU a render thread of its
// own: uploads happen on one thread, buffers come back on the other.
TEST(UploadPoolOnGl, BuffersComeBackSafelyOnASeparateRenderThread)
{
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::atomic<bool> ready{false}, stop{false};
    std::thread renderThread([&] {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("render thread");
        ready = true;
        while (!stop) {
            queue->poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        queue->waitUntilIdle(10.0);
        queue.reset();
        device.reset();
    });
    // A failed assertion below still stops and joins the render thread.
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop = true;
            thread.join();
        }
    } join{stop, renderThread};
    // Making a device takes seconds on a loaded machine under the race detector.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ready);

    {
        VisualGPUUploadPool pool(*device);
        std::set<const gpu::Buffer*> distinct;
        std::deque<std::shared_ptr<gpu::CommandBuffer>> inFlight;
        bool allCompleted = true;
        for (int frame = 0; frame < 200; ++frame) {
            auto buffer = queue->makeCommandBuffer("frame");
            const float uniforms[4] = {float(frame), 0, 0, 0};
            const float nodes[16] = {float(frame)};
            auto a = pool.upload(uniforms, sizeof uniforms, *buffer);
            auto b = pool.upload(nodes, sizeof nodes, *buffer);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(static_cast<const float*>(a->contents())[0], float(frame));
            distinct.insert(a.get());
            distinct.insert(b.get());
            buffer->commit();
            inFlight.push_back(buffer);
            if (inFlight.size() == 3) {   // three frames in flight, as the output runs
                allCompleted = inFlight.front()->waitUntilCompleted(10.0) && allCompleted;
                inFlight.pop_front();
            }
        }
        for (auto& buffer : inFlight) allCompleted = buffer->waitUntilCompleted(10.0) && allCompleted;
        EXPECT_TRUE(allCompleted);
        // Completion runs the handlers after the status changes: give the last ones a moment.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(int(5 * velorama::testing::kSanitizerSlowdown));
        while (pool.availableCount() < distinct.size() && std::chrono::steady_clock::now() < settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LE(distinct.size(), 2u * 5) << "buffers are reused once their frame completed";
        EXPECT_EQ(pool.availableCount(), distinct.size());
    }
}

} // namespace
