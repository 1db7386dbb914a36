/*
 * Supplies the parts of a GPU device that do not depend on the backend: descriptor checks for
 * derived classes, plain state objects and shader libraries, and bookkeeping for command queues,
 * injected errors and holds. Queues are remembered weakly, so a poll locks the list, collects
 * those still alive and polls them with the lock released. Queues, injected errors and holds each
 * have a mutex of their own. Once closing starts, no new hold is given out and the destructor
 * waits for the rest.
 */
#include "platform/gpu/Device.h"

#include "platform/ResourceLocator.h"
#include "platform/gpu/CommandQueue.h"

#include <algorithm>
#include <atomic>

namespace velorama::gpu {

namespace {
std::atomic<uint64_t> nextRegistryID{0x1000};
}

Device::Device(DeviceLimits limits) : limits_(limits), registryID_(nextRegistryID.fetch_add(1)) {}

// By now the derived part is already destroyed, so a derived destructor has to call closeHolds()
// first. Calling it again here is harmless: with no holds left the wait returns at once.
Device::~Device() { closeHolds(); }

Device::Hold Device::holdOpen()
{
    std::lock_guard lock(holdsMutex_);
    if (closing_) throw GpuError("The GPU device is closing");
    ++holds_;
    // The pointer owns nothing: its deleter just lowers the count, once, when the last copy of
    // this hold is dropped.
    return Hold(static_cast<void*>(this), [](void* held) {
        auto* device = static_cast<Device*>(held);
        std::lock_guard lock(device->holdsMutex_);
        // Notifying under the lock keeps the closing thread from leaving its wait and destroying
        // the condition variable during the call.
        if (--device->holds_ == 0) device->holdReleased_.notify_all();
    });
}

void Device::closeHolds()
{
    std::unique_lock lock(holdsMutex_);
    closing_ = true;
    holdReleased_.wait(lock, [&] { return holds_ == 0; });
}

void Device::validateTextureDescriptor(const TextureDescriptor& d) const
{
    const auto& info = pixelFormatInfo(d.pixelFormat);
    if (info.bytesPerPixel == 0) throw GpuError("A texture needs a pixel format");
    const uint32_t maxSize = limits_.maxTextureSize;
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.arrayLength == 0 || d.width > maxSize || d.height > maxSize ||
        d.depth > maxSize || d.arrayLength > 2048)
        throw GpuError("A texture of " + std::to_string(d.width) + " x " + std::to_string(d.height) + " is out of range");
    // A 3-D texture halves its depth with every level too.
    const uint32_t depth = d.textureType == TextureType::type3D ? d.depth : 1;
    // Counts the halvings of the longest side down to 1: 1000 allows 10 levels and 1024 allows 11.
    uint32_t levels = 1;
    for (uint32_t side = std::max({d.width, d.height, depth}); side > 1; side >>= 1) ++levels;
    if (d.mipmapLevelCount == 0 || d.mipmapLevelCount > levels) throw GpuError("A texture has too many mipmap levels");
    const bool multisample = d.textureType == TextureType::type2DMultisample;
    // The bit test accepts powers of two: 4 & 3 is 0, while 6 & 5 is 4.
    if (d.sampleCount == 0 || (d.sampleCount & (d.sampleCount - 1)) != 0 || d.sampleCount > limits_.maxSampleCount ||
        (d.sampleCount > 1 && !multisample))
        throw GpuError("A texture cannot have " + std::to_string(d.sampleCount) + " samples on this GPU");
    if (multisample && d.mipmapLevelCount != 1) throw GpuError("A multisampled texture has one mipmap level");
    if (d.storageMode == StorageMode::memoryless &&
        (d.usage != textureUsageRenderTarget || (d.textureType != TextureType::type2D && !multisample)))
        throw GpuError("A memoryless texture is a 2-D render target and nothing else");
    if ((d.usage & textureUsageShaderWrite) && !info.shaderWritable)
        throw GpuError(std::string("Shaders cannot write textures of format ") + info.name);
    if (d.textureType == TextureType::typeCube && d.width != d.height) throw GpuError("A cube texture must be square");
    if (astcBlockEdge(d.pixelFormat) != 0 && (d.textureType != TextureType::type2D || (d.usage & textureUsageRenderTarget)))
        throw GpuError("Compressed textures are 2D and only read by shaders");
}

void Device::validateCompressedLevel(const Texture& texture, uint32_t level, size_t size)
{
    const uint32_t edge = astcBlockEdge(texture.pixelFormat());
    if (edge == 0) throw GpuError("The texture is not block-compressed");
    if (texture.descriptor().textureType != TextureType::type2D) throw GpuError("Compressed textures are 2D only");
    if (level >= texture.mipmapLevelCount()) throw GpuError("The texture has no such level");
    // Sides stop shrinking at 1: level 3 of a 16 x 4 texture is 2 x 1.
    const uint32_t width = std::max(1u, texture.width() >> level);
    const uint32_t height = std::max(1u, texture.height() >> level);
    if (size != astcLevelSize(width, height, edge)) throw GpuError("The compressed level has the wrong size");
}

void Device::replaceCompressedLevel(const Texture&, uint32_t, const void*, size_t)
{
    throw GpuError("This device cannot upload compressed textures");
}

Device::ExecutionReport Device::executionReport(Fence) { return {}; }

void Device::failNextExecution(std::string error)
{
    std::lock_guard lock(injectedMutex_);
    // An empty text would read as no failure, so it is replaced.
    injectedFailure_ = error.empty() ? std::string("injected failure") : std::move(error);
    failureInjected_.store(true);
}

std::string Device::takeInjectedFailure()
{
    // The flag keeps the lock off every frame's path.
    if (!failureInjected_.load(std::memory_order_relaxed)) return {};
    std::lock_guard lock(injectedMutex_);
    failureInjected_.store(false);
    return std::exchange(injectedFailure_, {});
}

std::shared_ptr<DepthStencilState> Device::makeDepthStencilState(const DepthStencilDescriptor& descriptor)
{
    return std::make_shared<DepthStencilState>(descriptor);
}

std::shared_ptr<ShaderLibrary> Device::makeLibrary(const std::optional<std::filesystem::path>& directory)
{
    return std::make_shared<ShaderLibrary>(registryID_, directory.value_or(resources::shadersDirectory()));
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue(std::string label)
{
    auto queue = std::make_shared<CommandQueue>(*this, std::move(label));
    std::lock_guard lock(queuesMutex_);
    // Dropping dead entries here keeps the list from growing with each queue ever made.
    std::erase_if(queues_, [](const auto& entry) { return entry.expired(); });
    queues_.push_back(queue);
    return queue;
}

size_t Device::pollCommandQueues()
{
    // A completed handler may poll again from inside a poll: that one gets its own list.
    std::vector<std::shared_ptr<CommandQueue>> nested;
    const bool outermost = !pollingInUse_;
    auto& live = outermost ? polling_ : nested;
    pollingInUse_ = true;
    {
        // The lock covers just the copying. Completed handlers run inside poll(), and one that
        // made a queue would otherwise deadlock on this mutex.
        std::lock_guard lock(queuesMutex_);
        for (auto& entry : queues_)
            if (auto queue = entry.lock()) live.push_back(std::move(queue));
    }
    size_t outstanding = 0;
    try {
        for (auto& queue : live) {
            queue->poll();
            outstanding += queue->outstandingCount();
        }
    } catch (...) {
        live.clear();
        // Without this reset, later polls would take themselves for nested ones and stop reusing
        // polling_.
        if (outermost) pollingInUse_ = false;
        throw;
    }
    live.clear();   // the queues are not kept alive between polls
    // A nested poll must leave the flag set, because the outer loop is still walking polling_.
    if (outermost) pollingInUse_ = false;
    return outstanding;
}

void Device::setCommitObserver(std::function<void()> observer) { commitObserver_ = std::move(observer); }

} // namespace velorama::gpu
