#pragma once

#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/RenderCommandEncoder.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velorama::gpu {

class CommandQueue;

// A list of passes recorded on one thread, then committed once. The device
// executes it on the thread that owns its GL context (at once when commit() is
// called there, otherwise at that thread's next CommandQueue::poll()). Completed
// handlers run on that thread, after the GPU has finished the buffer, in commit
// order across the queue. Every resource a command names stays alive until then.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    enum class Status { notEnqueued, committed, scheduled, completed };
    using CompletedHandler = std::function<void(CommandBuffer&)>;

    CommandBuffer(std::shared_ptr<CommandQueue> queue, std::string label, uint32_t bytesAlignment);
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    RenderCommandEncoder makeRenderCommandEncoder(const RenderPassDescriptor& pass, std::string label = {});
    ComputeCommandEncoder makeComputeCommandEncoder(std::string label = {});
    BlitCommandEncoder makeBlitCommandEncoder(std::string label = {});
    // Shows a texture in the device's window (flipped to the window's bottom-up rows), then swaps.
    void present(const std::shared_ptr<Texture>& texture);

    void addCompletedHandler(CompletedHandler handler);
    void commit();
    // Waits at most `timeoutSeconds`; true when the buffer completed. On the render
    // thread this also runs the completed handlers that are due.
    bool waitUntilCompleted(double timeoutSeconds = 10.0);

    Status status() const;
    const std::string& label() const { return label_; }
    const std::vector<EncodedPass>& passes() const { return passes_; }
    const std::vector<std::byte>& bytesArena() const { return bytes_; }

private:
    friend class RenderCommandEncoder;
    friend class ComputeCommandEncoder;
    friend class BlitCommandEncoder;
    friend class CommandQueue;

    EncodedPass& beginPass(PassKind kind, std::string label);
    void endPass();
    void retain(std::shared_ptr<const void> object);
    uint32_t appendBytes(const void* bytes, size_t size);
    void requireRecording(const char* operation) const;
    void markCompleted();
    std::vector<CompletedHandler> takeHandlers();

    std::shared_ptr<CommandQueue> queue_;
    std::string label_;
    uint32_t bytesAlignment_;
    std::vector<EncodedPass> passes_;
    std::vector<std::byte> bytes_;
    std::vector<std::shared_ptr<const void>> retained_;
    const void* lastRetained_ = nullptr;
    bool encoderOpen_ = false;
    std::vector<CompletedHandler> handlers_;

    mutable std::mutex mutex_;
    std::condition_variable completedCondition_;
    Status status_ = Status::notEnqueued;
};

} // namespace velorama::gpu
