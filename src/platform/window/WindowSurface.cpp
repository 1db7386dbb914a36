/*
 * Hands out drawables for one window from a small ring of slots and can present a plain black
 * frame. Each request settles the size, claims a slot and passes the slot's taken flag on with the
 * drawable. A slot can be claimed again only once that flag is cleared, which limits how many
 * frames are under way.
 */
#include "platform/window/WindowSurface.h"

#include "platform/Logger.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"

#include <SDL.h>

#include <algorithm>

namespace velorama {

WindowSurface::WindowSurface(gpu::Device& device, SDL_Window* window, bool isStage)
    : device_(device), window_(window), isStage_(isStage)
{
}

WindowSurface::~WindowSurface() = default;

WindowSurface::Size WindowSurface::drawableSize() const
{
    if (!autoResize_) return fixedSize_;
    if (!window_) return {};
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    // Falls back to the window's size in window units when SDL reports no drawable size.
    if (width <= 0 || height <= 0) SDL_GetWindowSize(window_, &width, &height);
    return {uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0))};
}

// Remembered even while auto-resize is on, but used only once it is off.
void WindowSurface::setDrawableSize(Size size) { fixedSize_ = size; }

std::shared_ptr<gpu::Drawable> WindowSurface::nextDrawable()
{
    const Size size = drawableSize();
    if (size.width == 0 || size.height == 0 || !window_) return nullptr;
    const uint32_t limit = device_.limits().maxTextureSize;
    // Refused before a slot is claimed, so this return has nothing to give back.
    if (limit > 0 && (size.width > limit || size.height > limit)) return nullptr;
    Slot* slot = takeSlot();
    if (!slot) return nullptr;
    // Textures are replaced only as their slot comes up, so after a resize the two slots change
    // over on separate requests.
    if (!slot->texture || slot->texture->width() != size.width || slot->texture->height() != size.height) {
        try {
            slot->texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
                pixelFormat, size.width, size.height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
                "Window surface drawable"));
        } catch (const std::exception& e) {
            // No drawable will carry the flag away, so the slot is given back here; otherwise the
            // ring would lose it for good.
            slot->taken->store(false, std::memory_order_release);
            Logger("presentation").error(std::string("A window surface drawable could not be made: ") + e.what());
            return nullptr;
        }
    }
    // The flag is shared, not borrowed, so it stays valid for a drawable that outlives this
    // surface.
    return std::make_shared<gpu::Drawable>(slot->texture, window_, swapInterval(), isStage_, slot->taken);
}

std::shared_ptr<gpu::Drawable> WindowSurface::drawableShowing(std::shared_ptr<gpu::Texture> texture)
{
    const Size size = drawableSize();
    if (!texture || size.width == 0 || size.height == 0 || !window_) return nullptr;
    Slot* slot = takeSlot();
    if (!slot) return nullptr;
    // The slot lends only its flag; its own texture stays in place for a later nextDrawable.
    return std::make_shared<gpu::Drawable>(std::move(texture), window_, swapInterval(), isStage_, slot->taken);
}

WindowSurface::Slot* WindowSurface::takeSlot()
{
    for (size_t attempt = 0; attempt < drawableCount; ++attempt) {
        Slot& slot = slots_[(nextSlot_ + attempt) % drawableCount];
        // Pairs with a release store, so whatever was done before the flag was cleared is visible
        // to the new holder.
        if (slot.taken->load(std::memory_order_acquire)) continue;
        slot.taken->store(true, std::memory_order_release);
        // The search resumes after the slot just claimed. With nextSlot_ 1 and slot 1 taken, the
        // second attempt claims slot 0 and nextSlot_ becomes 1 again.
        nextSlot_ = (nextSlot_ + attempt + 1) % drawableCount;
        return &slot;
    }
    return nullptr;
}

void WindowSurface::presentBlack(gpu::CommandQueue& queue)
{
    auto drawable = nextDrawable();
    // With no free slot or no usable size, nothing is committed and the window is left as it is.
    if (!drawable) return;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    auto buffer = queue.makeCommandBuffer("Window surface black");
    // The pass holds no draw calls; its clear on load fills the texture.
    buffer->makeRenderCommandEncoder(pass, "Black").endEncoding();
    buffer->present(drawable);
    buffer->commit();
}

} // namespace velorama
