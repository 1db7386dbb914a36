#pragma once

#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/CompletedHandler.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/RenderCommandEncoder.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::gpu {

class CommandQueue;
class Device;
class Drawable;

// A list of passes recorded on one thread, then committed once. The device
// executes it on the thread that owns its GL context (at once when commit() is
// called there, otherwise at that thread's next CommandQueue::poll()). Completed
// handlers run on that thread, after the GPU has finished the buffer, in commit
// order across the queue. Every resource a command names stays alive until then.
//
// A buffer refers to its queue weakly: a queue released with buffers still
// pending or in flight completes them there (with an error when their work never
// ran), and committing a buffer whose queue is gone is refused.
//
// A buffer that failed (a GL error while it ran, a lost context) still completes
// and runs its handlers; error() then says why.
//
// Once it has completed and its last holder has let go, the queue hands the same
// buffer out again from makeCommandBuffer: its pass, command and byte lists keep
// their capacity, so steady-state recording allocates nothing. A weak_ptr kept to
// a finished buffer may therefore come back as a later recording.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    enum class Status { notEnqueued, committed, scheduled, completed };
    using CompletedHandler = gpu::CompletedHandler;

    CommandBuffer(const std::shared_ptr<CommandQueue>& queue, std::string label, uint32_t bytesAlignment);
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    RenderCommandEncoder makeRenderCommandEncoder(const RenderPassDescriptor& pass, std::string_view label = {});
    ComputeCommandEncoder makeComputeCommandEncoder(std::string_view label = {});
    BlitCommandEncoder makeBlitCommandEncoder(std::string_view label = {});
    // Shows a texture in the device's window (flipped to the window's bottom-up rows), then swaps.
    void present(const std::shared_ptr<Texture>& texture);
    // Shows a window surface's drawable in its window with its swap interval,
    // then swaps and runs its presented handlers (render thread).
    void present(const std::shared_ptr<Drawable>& drawable);

    void addCompletedHandler(CompletedHandler handler);
    void commit();
    // Waits at most `timeoutSeconds`; true when the buffer completed. On the render
    // thread this also runs the completed handlers that are due.
    bool waitUntilCompleted(double timeoutSeconds = 10.0);

    Status status() const;
    // Empty unless the buffer failed. Read it once the buffer has completed.
    std::string error() const;
    // When the buffer was committed, and when the GPU started and finished its work,
    // in seconds of the monotonic clock (monotonicNow()); 0 while unknown. The GPU
    // times are known in the completed handlers, where the device can measure them.
    double commitTime() const;
    double gpuStartTime() const;
    double gpuEndTime() const;
    const std::string& label() const { return label_; }
    Device& device() const { return device_; }
    std::span<const EncodedPass> passes() const { return {passes_.data(), passCount_}; }
    const std::vector<std::byte>& bytesArena() const { return bytes_; }

private:
    friend class RenderCommandEncoder;
    friend class ComputeCommandEncoder;
    friend class BlitCommandEncoder;
    friend class CommandQueue;

    EncodedPass& beginPass(PassKind kind, std::string_view label);
    EncodedPass& currentPass() { return passes_[passCount_ - 1]; }
    void endPass();
    // Readies a finished buffer, no longer held by anyone but its queue, for a new recording.
    void reuse(std::string_view label);
    // Forgets the recording, keeping the lists' capacity; lets go of the pass attachments.
    void clearRecording();
    void retain(std::shared_ptr<const void> object);
    uint32_t appendBytes(const void* bytes, size_t size);
    void requireRecording(const char* operation) const;
    void markCompleted(double gpuStart, double gpuEnd, std::string error);
    // Moves the handlers aside for running; the list stays valid until the next call.
    std::vector<CompletedHandler>& takeHandlers();

    std::weak_ptr<CommandQueue> queue_;
    Device& device_;
    std::string label_;
    uint32_t bytesAlignment_;
    // Only the first passCount_ are this recording's; the rest keep their command
    // lists' capacity for the next one.
    std::vector<EncodedPass> passes_;
    size_t passCount_ = 0;
    std::vector<std::byte> bytes_;
    std::vector<std::shared_ptr<const void>> retained_;
    const void* lastRetained_ = nullptr;
    bool encoderOpen_ = false;
    std::vector<CompletedHandler> handlers_;
    std::vector<CompletedHandler> runningHandlers_;

    mutable std::mutex mutex_;
    std::condition_variable completedCondition_;
    Status status_ = Status::notEnqueued;
    std::string error_;
    double commitTime_ = 0;
    double gpuStartTime_ = 0;
    double gpuEndTime_ = 0;
};

} // namespace velorama::gpu
