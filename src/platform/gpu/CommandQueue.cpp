/*
 * Moves command buffers through three lists: pending, in flight and finished. A commit appends to
 * the pending list from any thread; the render thread then executes each entry, keeps it with its
 * fence, and retires entries strictly from the front once their fences signal. Retiring records
 * the result, runs the handlers and puts the buffer in a small pool that makeCommandBuffer draws
 * from. Separate mutexes guard the pending list and the pool, while the in-flight list has none
 * and relies on the render thread.
 */
#include "platform/gpu/CommandQueue.h"

#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"

#include <algorithm>
#include <atomic>

namespace velorama::gpu {

CommandQueue::CommandQueue(Device& device, std::string label) : device_(device), label_(std::move(label)) {}

CommandQueue::~CommandQueue()
{
    const bool renderThread = device_.isRenderThread();
    // One second is shared by all entries, not granted to each: if the first fence takes 0.7 s,
    // the rest have 0.3 s between them, and after that each is only polled with a zero timeout.
    const double deadline = monotonicNow() + 1.0;
    for (auto& entry : inFlight_) {
        // Assumed until the fence proves otherwise; a signalled fence replaces it with the
        // report's error, which is empty on success.
        std::string error = "The command queue was released before the GPU finished this command buffer";
        Device::ExecutionReport report;
        if (renderThread && device_.waitForFence(entry.fence, std::max(0.0, deadline - monotonicNow()))) {
            report = device_.executionReport(entry.fence);
            error = entry.injectedError.empty() ? report.error : entry.injectedError;
        }
        device_.releaseFence(entry.fence);   // off the render thread, the device defers the GL part
        complete(*entry.buffer, report.gpuStartTime, report.gpuEndTime, std::move(error));
    }
    std::lock_guard lock(pendingMutex_);
    // These never reached the device, so they have no fence to release and their GPU times stay 0,
    // meaning unknown.
    for (auto& buffer : pending_) complete(*buffer, 0, 0, "The command queue was released before this command buffer ran");
}

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer(std::string_view label)
{
    std::shared_ptr<CommandBuffer> reused;
    {
        std::lock_guard lock(finishedMutex_);
        for (auto it = finished_.begin(); it != finished_.end(); ++it) {
            // Only this list holds it, and nothing can take a new reference but
            // through this list (or a weak_ptr kept against the documented rule).
            if (it->use_count() != 1) continue;
            // use_count() alone orders nothing between threads; the fence makes the previous
            // holder's writes visible before this thread reuses the buffer.
            std::atomic_thread_fence(std::memory_order_acquire);   // the last holder's writes
            reused = std::move(*it);
            finished_.erase(it);
            break;
        }
    }
    if (reused) {
        reused->reuse(label);
        return reused;
    }
    // Inline bytes may be bound as uniform or as storage blocks: their offsets suit both.
    const uint32_t alignment = std::max(device_.limits().uniformBufferOffsetAlignment, device_.limits().storageBufferOffsetAlignment);
    return std::make_shared<CommandBuffer>(shared_from_this(), std::string(label), alignment);
}

// The pool holds at most maxFinished buffers: with 4 kept, a fifth pushes out the oldest, which is
// freed once its other holders let go.
void CommandQueue::keepForReuse(std::shared_ptr<CommandBuffer> buffer)
{
    std::shared_ptr<CommandBuffer> dropped;
    std::lock_guard lock(finishedMutex_);
    if (finished_.size() == maxFinished) {
        dropped = std::move(finished_.front());   // released after the lock, declared before it
        finished_.erase(finished_.begin());
    }
    finished_.push_back(std::move(buffer));
}

void CommandQueue::complete(CommandBuffer& buffer, double gpuStart, double gpuEnd, std::string error)
{
    if (!error.empty()) Logger("gpu").error("Command buffer " + (buffer.label().empty() ? std::string("(unnamed)") : buffer.label()) +
                                            " failed: " + error);
    // The result is stored before any handler runs, so a handler can already read the times and
    // the error.
    buffer.markCompleted(gpuStart, gpuEnd, std::move(error));
    auto& handlers = buffer.takeHandlers();
    for (auto& handler : handlers) {
        // Each handler is guarded separately, so one that throws does not keep later ones from
        // running or escape into the retire loop or the destructor.
        try {
            handler(buffer);
        } catch (const std::exception& e) {
            Logger("gpu").error(std::string("A completed handler failed: ") + e.what());
        } catch (...) {
            Logger("gpu").error("A completed handler failed with an unknown exception");
        }
    }
    handlers.clear();   // what they captured goes now, not when the buffer is next used
}

void CommandQueue::submit(std::shared_ptr<CommandBuffer> buffer)
{
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(std::move(buffer));
    }
    // On the render thread the buffer executes before submit returns; from another thread it stays
    // pending and the device is told of it.
    if (device_.isRenderThread()) executePending();
    else device_.notifyCommitted();
}

size_t CommandQueue::outstandingCount()
{
    std::lock_guard lock(pendingMutex_);
    return pending_.size() + inFlight_.size();
}

void CommandQueue::executePending()
{
    for (;;) {
        // One buffer is taken per turn and the lock is dropped before executing it, so other
        // threads can go on committing meanwhile. Taking from the front keeps commit order.
        std::shared_ptr<CommandBuffer> next;
        {
            std::lock_guard lock(pendingMutex_);
            if (pending_.empty()) return;
            next = std::move(pending_.front());
            pending_.erase(pending_.begin());
        }
        void* fence = device_.execute(*next);
        {
            // Other threads may ask for the status, so it changes under the buffer's own mutex.
            std::lock_guard lock(next->mutex_);
            next->status_ = CommandBuffer::Status::scheduled;
        }
        // The injected failure is taken right after this buffer's execution and travels with it,
        // to override the device's own report at retirement.
        inFlight_.push_back({std::move(next), fence, device_.takeInjectedFailure()});
    }
}

void CommandQueue::poll()
{
    if (!device_.isRenderThread()) return;
    executePending();
    // With no target and no time to wait, this stops at the first unfinished fence. It precedes
    // the clearing so that buffers retired just now can be cleared in the same poll.
    retire(nullptr, 0.0);
    clearIdleRecordings();
}

void CommandQueue::clearIdleRecordings()
{
    // A holder may read a finished buffer's passes; once it lets go, the textures
    // they name should not live on in the pool until the buffer is next used.
    std::lock_guard lock(finishedMutex_);
    for (auto& buffer : finished_) {
        if (buffer.use_count() != 1 || buffer->passes().empty()) continue;
        std::atomic_thread_fence(std::memory_order_acquire);
        buffer->clearRecording();
    }
}

bool CommandQueue::waitUntilIdle(double timeoutSeconds)
{
    if (!device_.isRenderThread()) return false;
    executePending();
    if (inFlight_.empty()) return true;
    // Retirement is in order, so reaching the last buffer means all earlier ones are done. Buffers
    // that handlers commit meanwhile land behind this target and are not waited for.
    return retire(inFlight_.back().buffer.get(), timeoutSeconds);
}

bool CommandQueue::retire(const CommandBuffer* until, double timeoutSeconds)
{
    // A nested call from a handler retires nothing; it only reports whether its target has already
    // completed.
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
        // The entry leaves the list before its handlers run: a handler may commit another buffer,
        // and the resulting push_back could invalidate a reference into the vector.
        InFlight done = std::move(front);
        inFlight_.erase(inFlight_.begin());
        Device::ExecutionReport report = device_.executionReport(done.fence);
        device_.releaseFence(done.fence);
        complete(*done.buffer, report.gpuStartTime, report.gpuEndTime,
                 done.injectedError.empty() ? std::move(report.error) : std::move(done.injectedError));
        // Compared before the next line moves the pointer away.
        reached = until != nullptr && done.buffer.get() == until;
        keepForReuse(std::move(done.buffer));
    }
    return until == nullptr || reached || until->status() == CommandBuffer::Status::completed;
}

} // namespace velorama::gpu
