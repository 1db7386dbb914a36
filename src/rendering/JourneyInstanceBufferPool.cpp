/*
 * Supplies a filled buffer for each draw's instance records and takes it back once the GPU has
 * finished with it. A buffer is either in the free list or out with a caller and its command
 * buffer, which is why filling it needs no lock.
 */
#include "rendering/JourneyInstanceBufferPool.h"

#include <cstring>

namespace velorama {

std::shared_ptr<gpu::Buffer> JourneyInstanceBufferPool::instanceBuffer(
    std::span<const journey::Instance> instances, gpu::Device& device, gpu::CommandBuffer& commands)
{
    const size_t length = instances.size_bytes();
    if (length < 1) return nullptr;
    std::shared_ptr<gpu::Buffer> buffer;
    {
        std::lock_guard hold(lock_);
        for (auto it = available_.begin(); it != available_.end(); ++it) {
            if ((*it)->length() >= length) {
                buffer = std::move(*it);
                // Removing the entry under the lock gives this call sole use of the buffer before
                // the copy below.
                available_.erase(it);
                break;
            }
        }
    }
    if (!buffer) {
        try {
            buffer = device.makeBuffer(length, gpu::StorageMode::shared, nullptr, "journey instances");
        } catch (const gpu::GpuError&) {
            return nullptr;
        }
        if (!buffer || !buffer->contents()) return nullptr;
    }
    std::memcpy(buffer->contents(), instances.data(), length);
    // The handler's captures keep both the buffer and the pool alive until completion, even if the
    // caller drops its pointer earlier.
    commands.addCompletedHandler([pool = shared_from_this(), buffer](gpu::CommandBuffer&) { pool->recycle(buffer); });
    return buffer;
}

void JourneyInstanceBufferPool::recycle(std::shared_ptr<gpu::Buffer> buffer)
{
    std::lock_guard hold(lock_);
    // Beyond the limit the pointer is simply dropped, and the buffer is freed with its last owner.
    if (available_.size() < maximumIdle) available_.push_back(std::move(buffer));
}

std::vector<size_t> JourneyInstanceBufferPool::idleLengths() const
{
    std::lock_guard hold(lock_);
    std::vector<size_t> lengths;
    for (const auto& buffer : available_) lengths.push_back(buffer->length());
    return lengths;
}

} // namespace velorama
