#include "visuals/framework/VisualGPUUploadPool.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace velorama {

// The buffers lent to one command buffer. One completed handler per command
// buffer returns them all; the handler holds only the batch, and the batch holds
// the pool weakly, so a finished pool is never kept alive or brought back by its
// GPU work.
struct VisualGPUUploadPool::Batch {
    std::weak_ptr<State> pool;
    std::vector<std::shared_ptr<gpu::Buffer>> buffers;   // guarded by the pool's mutex
};

// Completed handlers run on the render thread, which need not be the thread that
// records (and uploads). The mutex guards every field and is held only for list
// work: never while a buffer is made or bytes are copied.
struct VisualGPUUploadPool::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<gpu::Buffer>> available;   // in the order they came back
    std::vector<std::shared_ptr<Batch>> spareBatches;
    std::weak_ptr<gpu::CommandBuffer> currentCommandBuffer;
    std::shared_ptr<Batch> currentBatch;
};

VisualGPUUploadPool::VisualGPUUploadPool(gpu::Device& device) : device_(device), state_(std::make_shared<State>())
{
    state_->available.reserve(maximumAvailable);
}

VisualGPUUploadPool::~VisualGPUUploadPool() = default;

size_t VisualGPUUploadPool::availableCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->available.size();
}

std::shared_ptr<VisualGPUUploadPool::Batch> VisualGPUUploadPool::batchFor(gpu::CommandBuffer& commandBuffer)
{
    State& state = *state_;
    std::shared_ptr<Batch> batch;
    {
        std::lock_guard lock(state.mutex);
        if (state.currentBatch && state.currentCommandBuffer.lock().get() == &commandBuffer) return state.currentBatch;
        if (!state.spareBatches.empty()) {
            batch = std::move(state.spareBatches.back());
            state.spareBatches.pop_back();
        }
    }
    if (!batch) {
        batch = std::make_shared<Batch>();
        batch->pool = state_;
    }
    // Throws when the command buffer has completed: nothing would ever give the buffers back.
    try {
        commandBuffer.addCompletedHandler([batch](gpu::CommandBuffer&) { returnBatch(batch); });
    } catch (...) {
        std::lock_guard lock(state.mutex);
        state.spareBatches.push_back(std::move(batch));
        throw;
    }
    std::lock_guard lock(state.mutex);
    state.currentCommandBuffer = commandBuffer.shared_from_this();
    state.currentBatch = batch;
    return batch;
}

std::shared_ptr<gpu::Buffer> VisualGPUUploadPool::upload(const void* bytes, size_t length,
                                                         gpu::CommandBuffer& commandBuffer)
{
    if (length == 0) return nullptr;
    const std::shared_ptr<Batch> batch = batchFor(commandBuffer);

    std::shared_ptr<gpu::Buffer> chosen;
    {
        std::lock_guard lock(state_->mutex);
        auto& available = state_->available;
        for (auto it = available.begin(); it != available.end(); ++it) {
            if ((*it)->length() == length) {
                chosen = std::move(*it);
                available.erase(it);
                break;
            }
        }
    }
    if (!chosen) {
        try {
            chosen = device_.makeBuffer(length, gpu::StorageMode::shared, nullptr, "visual upload");
        } catch (const std::exception&) {
            return nullptr;
        }
        if (!chosen || !chosen->contents()) return nullptr;
    }

    std::memcpy(chosen->contents(), bytes, length);
    std::lock_guard lock(state_->mutex);
    batch->buffers.push_back(chosen);
    return chosen;
}

std::shared_ptr<gpu::Buffer> VisualGPUUploadPool::upload(const gpu::Buffer& source, gpu::CommandBuffer& commandBuffer)
{
    if (!source.contents()) throw std::invalid_argument("an upload source needs CPU-visible storage");
    return upload(source.contents(), source.length(), commandBuffer);
}

void VisualGPUUploadPool::returnBatch(const std::shared_ptr<Batch>& batch)
{
    const auto pool = batch->pool.lock();
    if (!pool) {
        batch->buffers.clear();   // the pool is gone, and nobody else can reach this batch
        return;
    }
    // Buffers that do not fit are released after the lock: a buffer's release only
    // queues its GL name, but nothing but list work happens under the lock.
    std::vector<std::shared_ptr<gpu::Buffer>> unpooled;
    {
        std::lock_guard lock(pool->mutex);
        size_t kept = 0;
        for (auto& buffer : batch->buffers) {
            if (pool->available.size() >= maximumAvailable) break;
            pool->available.push_back(std::move(buffer));
            ++kept;
        }
        if (kept < batch->buffers.size()) {
            unpooled.assign(std::make_move_iterator(batch->buffers.begin() + long(kept)),
                            std::make_move_iterator(batch->buffers.end()));
        }
        batch->buffers.clear();   // keeps the capacity
        if (pool->currentBatch == batch) {
            pool->currentBatch.reset();
            pool->currentCommandBuffer.reset();
        }
        pool->spareBatches.push_back(batch);
    }
}

} // namespace velorama
