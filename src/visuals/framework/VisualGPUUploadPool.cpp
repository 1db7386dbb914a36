#include "visuals/framework/VisualGPUUploadPool.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace velorama {

// The buffers lent to one command buffer. One completed handler per command
// buffer returns them all; the handler holds only the batch (small enough for
// std::function to keep inline), and the batch holds the pool weakly, so a
// finished pool is never kept alive or brought back by its GPU work.
struct VisualGPUUploadPool::Batch {
    std::weak_ptr<State> pool;
    std::vector<std::shared_ptr<gpu::Buffer>> buffers;
};

struct VisualGPUUploadPool::State {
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

size_t VisualGPUUploadPool::availableCount() const { return state_->available.size(); }

VisualGPUUploadPool::Batch& VisualGPUUploadPool::batchFor(gpu::CommandBuffer& commandBuffer)
{
    State& state = *state_;
    if (state.currentBatch && state.currentCommandBuffer.lock().get() == &commandBuffer) return *state.currentBatch;

    std::shared_ptr<Batch> batch;
    if (!state.spareBatches.empty()) {
        batch = std::move(state.spareBatches.back());
        state.spareBatches.pop_back();
    } else {
        batch = std::make_shared<Batch>();
        batch->pool = state_;
    }
    // Throws when the command buffer has completed: nothing would ever give the buffers back.
    commandBuffer.addCompletedHandler([batch](gpu::CommandBuffer&) { returnBatch(batch); });
    state.currentCommandBuffer = commandBuffer.shared_from_this();
    state.currentBatch = batch;
    return *batch;
}

std::shared_ptr<gpu::Buffer> VisualGPUUploadPool::upload(const void* bytes, size_t length,
                                                         gpu::CommandBuffer& commandBuffer)
{
    if (length == 0) return nullptr;
    Batch& batch = batchFor(commandBuffer);

    std::shared_ptr<gpu::Buffer> chosen;
    auto& available = state_->available;
    for (auto it = available.begin(); it != available.end(); ++it) {
        if ((*it)->length() == length) {
            chosen = std::move(*it);
            available.erase(it);
            break;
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
    batch.buffers.push_back(chosen);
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
    if (pool) {
        for (auto& buffer : batch->buffers) {
            if (pool->available.size() >= maximumAvailable) break;
            pool->available.push_back(std::move(buffer));
        }
    }
    batch->buffers.clear();   // releases whatever was not pooled; keeps the capacity
    if (!pool) return;
    if (pool->currentBatch == batch) {
        pool->currentBatch.reset();
        pool->currentCommandBuffer.reset();
    }
    pool->spareBatches.push_back(batch);
}

} // namespace velorama
