#include "platform/gpu/CommandQueue.h"

#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"

#include <algorithm>

namespace velorama::gpu {

CommandQueue::CommandQueue(Device& device, std::string label) : device_(device), label_(std::move(label)) {}

CommandQueue::~CommandQueue()
{
    // In-flight buffers hold the queue, so it only goes once they are done; the
    // fences of any left (a device torn down mid-frame) are released here.
    if (device_.isRenderThread())
        for (auto& entry : inFlight_) device_.releaseFence(entry.fence);
}

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer(std::string label)
{
    return std::make_shared<CommandBuffer>(shared_from_this(), std::move(label),
                                           device_.limits().uniformBufferOffsetAlignment);
}

void CommandQueue::submit(std::shared_ptr<CommandBuffer> buffer)
{
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(std::move(buffer));
    }
    if (device_.isRenderThread()) executePending();
}

void CommandQueue::executePending()
{
    for (;;) {
        std::shared_ptr<CommandBuffer> next;
        {
            std::lock_guard lock(pendingMutex_);
            if (pending_.empty()) return;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        void* fence = device_.execute(*next);
        {
            std::lock_guard lock(next->mutex_);
            next->status_ = CommandBuffer::Status::scheduled;
        }
        inFlight_.push_back({std::move(next), fence});
    }
}

void CommandQueue::poll()
{
    if (!device_.isRenderThread()) return;
    executePending();
    retire(nullptr, 0.0);
}

bool CommandQueue::waitUntilIdle(double timeoutSeconds)
{
    if (!device_.isRenderThread()) return false;
    executePending();
    if (inFlight_.empty()) return true;
    return retire(inFlight_.back().buffer.get(), timeoutSeconds);
}

bool CommandQueue::retire(const CommandBuffer* until, double timeoutSeconds)
{
    if (retiring_) return until == nullptr || until->status() == CommandBuffer::Status::completed;
    retiring_ = true;
    struct ResetRetiring {
        bool& flag;
        ~ResetRetiring() { flag = false; }
    } resetRetiring{retiring_};
    const double deadline = monotonicNow() + timeoutSeconds;
    // Without a target, retire only what has already finished, never waiting.
    bool reached = until != nullptr && until->status() == CommandBuffer::Status::completed;
    while (!inFlight_.empty() && !reached) {
        InFlight& front = inFlight_.front();
        const double remaining = until ? std::max(0.0, deadline - monotonicNow()) : 0.0;
        if (!device_.waitForFence(front.fence, remaining)) break;
        InFlight done = std::move(front);
        inFlight_.pop_front();
        device_.releaseFence(done.fence);
        done.buffer->markCompleted();
        for (auto& handler : done.buffer->takeHandlers()) {
            try {
                handler(*done.buffer);
            } catch (const std::exception& e) {
                Logger("gpu").error(std::string("A completed handler failed: ") + e.what());
            } catch (...) {
                Logger("gpu").error("A completed handler failed with an unknown exception");
            }
        }
        reached = until != nullptr && done.buffer.get() == until;
    }
    return until == nullptr || reached || until->status() == CommandBuffer::Status::completed;
}

} // namespace velorama::gpu
