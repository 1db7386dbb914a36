/*
 * Backs the worker's job template with a serial queue, a post to the main executor and a texture
 * upload that reports failure as null instead of throwing.
 */
#include "craft/renderer/CraftMediaWorker.h"

#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "rendering/media/TextRasterizer.h"

namespace velorama {

CraftMediaWorker::CraftMediaWorker(gpu::Device& device, MainExecutor& main, std::shared_ptr<TextRasterizer> rasterizer)
    : device_(device), main_(main), rasterizer_(rasterizer ? std::move(rasterizer) : std::make_shared<TextRasterizer>()),
      hold_(device.holdOpen()), queue_(std::make_unique<SerialQueue>("local.velorama.craft-media"))
{
}

CraftMediaWorker::~CraftMediaWorker()
{
    // The queue goes first because queued jobs still use this object and its device, which the
    // hold keeps open until they are done.
    queue_.reset();
    hold_.reset();
}

void CraftMediaWorker::post(std::function<void()> work) { queue_->async(std::move(work)); }

void CraftMediaWorker::postMain(std::function<void()> work) { main_.post(std::move(work)); }

void CraftMediaWorker::runHook()
{
    // Counted before the hook and the job run, so the count includes a job still in progress.
    ++jobs_;
    std::function<void()> hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = hook_;
    }
    // Called on a copy with the mutex released, so a hook may itself call setJobHook without
    // deadlocking.
    if (hook) hook();
}

void CraftMediaWorker::setJobHook(std::function<void()> hook)
{
    std::lock_guard lock(hookMutex_);
    hook_ = std::move(hook);
}

std::shared_ptr<gpu::Texture> CraftMediaWorker::upload(uint32_t width, uint32_t height, const uint8_t* rgba,
                                                       const char* label)
{
    if (width == 0 || height == 0 || !rgba) return nullptr;
    try {
        auto texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba8Unorm_srgb, width, height, gpu::textureUsageShaderRead, label));
        // Rows must be tightly packed: a 640 pixel wide image is read at 2560 bytes per row.
        device_.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {width, height, 1}}, 0, rgba, size_t(width) * 4);
        return texture;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace velorama
