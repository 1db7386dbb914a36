#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::gpu {

class CommandBuffer;
class Device;

// Orders command buffers for one device. Buffers execute in commit order; their
// completed handlers run in the same order on the render thread, each after the
// GPU fence of its buffer has signalled. The render loop calls poll() once per
// frame (tests may call waitUntilIdle). The device must outlive its queues.
// The queue holds its pending and in-flight buffers; they hold it only weakly, so
// releasing the queue frees them (see ~CommandQueue). It also keeps a few
// completed buffers to hand out again once nobody else holds them, so a frame's
// recording reuses the last frames' lists instead of allocating new ones.
class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    CommandQueue(Device& device, std::string label);
    // Completes every buffer still held, running its handlers: on the render thread
    // after a bounded wait for the GPU, elsewhere (or when the wait runs out) with
    // an error saying the work was abandoned.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    std::shared_ptr<CommandBuffer> makeCommandBuffer(std::string_view label = {});

    // Render thread: executes buffers committed from other threads and runs the
    // handlers of every buffer the GPU has finished. Elsewhere it does nothing.
    void poll();
    // Render thread: waits for every committed buffer and runs its handlers.
    bool waitUntilIdle(double timeoutSeconds = 10.0);
    // Render thread: buffers committed and not yet completed.
    size_t outstandingCount();

    Device& device() const { return device_; }
    const std::string& label() const { return label_; }

private:
    friend class CommandBuffer;
    struct InFlight {
        std::shared_ptr<CommandBuffer> buffer;
        void* fence;
        std::string injectedError;
    };

    void submit(std::shared_ptr<CommandBuffer> buffer);
    void executePending();
    // Completes in-flight buffers in order; with `until`, waits (bounded) until that one is done.
    bool retire(const CommandBuffer* until, double timeoutSeconds);
    static void complete(CommandBuffer& buffer, double gpuStart, double gpuEnd, std::string error);
    void keepForReuse(std::shared_ptr<CommandBuffer> buffer);
    // Spare buffers nobody holds any more let go of the targets they recorded.
    void clearIdleRecordings();

    // Enough for the frames in flight of one queue; a holder that keeps more
    // buffers alive makes the oldest fall out of the pool, never grow it.
    static constexpr size_t maxFinished = 4;

    Device& device_;
    std::string label_;
    std::mutex pendingMutex_;
    // Short lists taken from the front: vectors keep their capacity, where a deque
    // would allocate a block every few frames.
    std::vector<std::shared_ptr<CommandBuffer>> pending_;
    std::vector<InFlight> inFlight_;   // render thread only
    std::mutex finishedMutex_;
    std::vector<std::shared_ptr<CommandBuffer>> finished_;   // completed, oldest first
    bool retiring_ = false;           // a handler that waits must not re-enter retirement
};

} // namespace velorama::gpu
