#pragma once

#include "platform/gpu/Buffer.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velorama::gpu {

class CommandBuffer;
class CommandQueue;
class PipelineArchive;

// A GPU: it makes resources and pipelines and runs command buffers. GlDevice is
// the real one; RecordingDevice lists what would run without drawing.
//
// Resource and pipeline creation may be called from any thread (a GL device uses
// a shared context for threads other than its render thread). Execution,
// read-back and completed handlers belong to the render thread.
class Device {
public:
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Never reused within the process, unlike the object's address.
    uint64_t registryID() const { return registryID_; }
    virtual std::string name() const = 0;
    const DeviceLimits& limits() const { return limits_; }
    virtual bool isRenderThread() const = 0;

    // `bytes`, when given, fills the new buffer (`length` bytes).
    virtual std::shared_ptr<Buffer> makeBuffer(size_t length, StorageMode mode, const void* bytes = nullptr,
                                               std::string label = {}) = 0;
    // Throws GpuError for an invalid format, a zero or oversized extent.
    virtual std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) = 0;
    virtual std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor) = 0;
    std::shared_ptr<DepthStencilState> makeDepthStencilState(const DepthStencilDescriptor& descriptor);

    // The shader library of a folder; without one, the shipped shaders/ folder.
    std::shared_ptr<ShaderLibrary> makeLibrary(const std::optional<std::filesystem::path>& directory = std::nullopt);

    // Compile and link. Throws GpuError carrying the driver's log on failure.
    virtual std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& descriptor) = 0;
    virtual std::shared_ptr<ComputePipelineState> makeComputePipelineState(const ComputePipelineDescriptor& descriptor) = 0;
    // The program-binary archive in a folder, or nothing when the driver cannot
    // return program binaries.
    virtual std::shared_ptr<PipelineArchive> makePipelineArchive(const std::filesystem::path& directory) = 0;

    std::shared_ptr<CommandQueue> makeCommandQueue(std::string label = {});
    // Render thread: polls every live queue this device made, so buffers committed
    // on other threads run and completed ones finish; returns how many buffers are
    // still pending or in flight.
    size_t pollCommandQueues();
    // Called, on the committing thread, whenever a buffer is committed away from
    // the render thread; the render loop wakes on it. Set it before other threads commit.
    void setCommitObserver(std::function<void()> observer);
    void notifyCommitted() const
    {
        if (commitObserver_) commitObserver_();
    }

    // Immediate uploads (the GPU sees them before any later command).
    virtual void replaceRegion(const Texture& texture, Region region, uint32_t level, const void* bytes,
                               size_t bytesPerRow) = 0;
    virtual void writeBuffer(const Buffer& buffer, size_t offset, const void* bytes, size_t size) = 0;
    // Uploads one whole level of a block-compressed (ASTC) texture: exactly the
    // level's blocks, row of blocks by row, top row first. Throws GpuError for a
    // texture that is not compressed, a level it lacks or a wrong size. A device
    // that cannot upload compressed data throws.
    virtual void replaceCompressedLevel(const Texture& texture, uint32_t level, const void* blocks, size_t size);
    // Render thread: waits for the GPU and returns the level's pixels, top row
    // first, rows tightly packed in the format's client layout (B, G, R, A for bgra8Unorm).
    virtual std::vector<uint8_t> readPixels(const Texture& texture, uint32_t level = 0) = 0;

    // Used by CommandQueue on the render thread (releaseFence on any thread: a queue
    // may be released elsewhere). A null fence is already signalled.
    using Fence = void*;
    virtual Fence execute(const CommandBuffer& buffer) = 0;
    virtual bool waitForFence(Fence fence, double timeoutSeconds) = 0;
    virtual void releaseFence(Fence fence) = 0;

    // How a signalled fence's command buffer ran: GPU start and end in seconds of
    // the monotonic clock (0 when the device cannot tell) and an error text, empty
    // when it ran cleanly. Called once, between waitForFence and releaseFence.
    struct ExecutionReport {
        double gpuStartTime = 0;
        double gpuEndTime = 0;
        std::string error;
    };
    virtual ExecutionReport executionReport(Fence fence);

    // Work that uses the device from a thread of its own (a compile on a
    // worker context) holds it open: the device's destructor waits until every
    // hold is given back before it tears anything down. Take the hold before
    // the thread starts and drop it when the thread is done with the device.
    // Throws GpuError once the device is closing.
    using Hold = std::shared_ptr<void>;
    Hold holdOpen();

    // Test hook: the next command buffer executed reports this error.
    void failNextExecution(std::string error);
    // The error injected for the buffer being executed, if any (taken once).
    std::string takeInjectedFailure();

protected:
    explicit Device(DeviceLimits limits);
    // Throws GpuError for a descriptor no device can make.
    void validateTextureDescriptor(const TextureDescriptor& descriptor) const;
    // Throws GpuError unless `size` bytes are exactly `level` of the compressed texture.
    static void validateCompressedLevel(const Texture& texture, uint32_t level, size_t size);
    // First thing in a device's destructor: refuses new holds and waits for
    // the ones given out.
    void closeHolds();
    DeviceLimits limits_;

private:
    std::function<void()> commitObserver_;
    std::mutex queuesMutex_;
    std::vector<std::weak_ptr<CommandQueue>> queues_;
    // The queues of one poll, kept between frames for its capacity (render thread only).
    std::vector<std::shared_ptr<CommandQueue>> polling_;
    bool pollingInUse_ = false;
    uint64_t registryID_;
    std::atomic<bool> failureInjected_{false};
    std::mutex injectedMutex_;
    std::string injectedFailure_;
    std::mutex holdsMutex_;
    std::condition_variable holdReleased_;
    int holds_ = 0;
    bool closing_ = false;
};

} // namespace velorama::gpu
