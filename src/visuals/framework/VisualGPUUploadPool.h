#pragma once

// Per-frame copies of small CPU-written buffers (uniforms, state records, node
// tables) that are never overwritten while the GPU may still read them. A
// renderer hands the pool its bytes and the frame's command buffer; the pool
// returns a buffer holding a copy, and that buffer becomes reusable only after
// the command buffer has completed (its GPU fence has signalled and its
// completed handlers have run). With two or three frames in flight a renderer
// cycles through the same few buffers per length, allocating nothing.
//
// Buffers of every length share one free list (at most 96 kept; a buffer
// coming back to a full list is released). Buffers completing after the pool
// is gone are simply released.
//
// Uploads happen on the thread that records; buffers come back in the completed
// handler, on the render thread, which may be another one. A short lock guards
// the free list and is never held while a buffer is made or filled. Steady state
// allocates nothing on the return path.

#include <cstddef>
#include <memory>

namespace velorama {

namespace gpu {
class Buffer;
class CommandBuffer;
class Device;
}

class VisualGPUUploadPool {
public:
    static constexpr size_t maximumAvailable = 96;

    explicit VisualGPUUploadPool(gpu::Device& device);
    ~VisualGPUUploadPool();
    VisualGPUUploadPool(const VisualGPUUploadPool&) = delete;
    VisualGPUUploadPool& operator=(const VisualGPUUploadPool&) = delete;

    // A shared-storage buffer of exactly `length` bytes holding a copy of
    // `bytes`, lent to `commandBuffer` until it completes; nothing when `length`
    // is 0 or the device cannot allocate. Bind it only to that command buffer.
    // Throws std::logic_error when the command buffer has already completed.
    std::shared_ptr<gpu::Buffer> upload(const void* bytes, size_t length, gpu::CommandBuffer& commandBuffer);
    // A copy of the whole of `source`, which must have shared (CPU-visible) storage.
    std::shared_ptr<gpu::Buffer> upload(const gpu::Buffer& source, gpu::CommandBuffer& commandBuffer);

    gpu::Device& device() const { return device_; }
    size_t availableCount() const;

private:
    struct Batch;
    struct State;

    std::shared_ptr<Batch> batchFor(gpu::CommandBuffer& commandBuffer);
    // The completed handler: the buffers of a finished command buffer go back to their pool.
    static void returnBatch(const std::shared_ptr<Batch>& batch);

    gpu::Device& device_;
    std::shared_ptr<State> state_;
};

} // namespace velorama
