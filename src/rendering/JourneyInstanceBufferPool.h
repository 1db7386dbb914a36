#pragma once

// Reusable shared-storage buffers for a journey's per-frame instance records.
// A buffer handed out goes back to the pool when its command buffer completes,
// never before; at most 32 idle buffers are kept. Any thread: the lock covers
// only the free list, buffers are made and filled outside it.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "rendering/NewJourneyInstance.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace velorama {

class JourneyInstanceBufferPool : public std::enable_shared_from_this<JourneyInstanceBufferPool> {
public:
    static constexpr size_t maximumIdle = 32;

    static std::shared_ptr<JourneyInstanceBufferPool> make() { return std::shared_ptr<JourneyInstanceBufferPool>(new JourneyInstanceBufferPool()); }

    // A buffer holding the records at its start: the first idle buffer long
    // enough (first fit), else a new one of exactly 96 x count bytes. Recycled
    // by a completed handler on `commands`, which keeps the pool alive. Null for
    // an empty list (no handler is added) or when the device cannot make it.
    std::shared_ptr<gpu::Buffer> instanceBuffer(std::span<const journey::Instance> instances,
                                                gpu::Device& device, gpu::CommandBuffer& commands);

    // Keeps the buffer for reuse unless 32 are already idle.
    void recycle(std::shared_ptr<gpu::Buffer> buffer);

    // Lengths of the idle buffers in the order they were returned.
    std::vector<size_t> idleLengths() const;

private:
    JourneyInstanceBufferPool() = default;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<gpu::Buffer>> available_;
};

} // namespace velorama
