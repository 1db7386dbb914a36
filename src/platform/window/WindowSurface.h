#pragma once

#include "platform/gpu/GpuTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct SDL_Window;

namespace velorama {

namespace gpu {
class CommandQueue;
class Device;
class Drawable;
class Texture;
} // namespace gpu

// What a view draws into inside one SDL window: a ring of two bgra8Unorm_srgb
// textures of the drawable size, handed out one per frame and shown by the
// render thread with the window's swap interval (1 for the audience stage, so
// its swaps follow the display; 0 elsewhere, so the one GL context never waits
// on a second window). Main thread; the window must outlive the surface.
class WindowSurface {
public:
    static constexpr gpu::PixelFormat pixelFormat = gpu::PixelFormat::bgra8Unorm_srgb;
    static constexpr size_t drawableCount = 2;

    struct Size {
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const Size&) const = default;
    };

    WindowSurface(gpu::Device& device, SDL_Window* window, bool isStage);
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    gpu::Device& device() const { return device_; }
    SDL_Window* window() const { return window_; }
    bool isStage() const { return isStage_; }
    int swapInterval() const { return isStage_ ? 1 : 0; }

    // With auto-resize on, drawables take the window's pixel size; off, the size set here.
    bool autoResizeDrawable() const { return autoResize_; }
    void setAutoResizeDrawable(bool enabled) { autoResize_ = enabled; }
    Size drawableSize() const;
    void setDrawableSize(Size size);

    // The next free drawable of the ring; none while both are still on their way
    // to the window (the request does not wait), when the size is 0 × 0 or its
    // texture cannot be made.
    std::shared_ptr<gpu::Drawable> nextDrawable();
    // A drawable that shows `texture` itself (of the drawable size and pixel
    // format, kept unchanged until it is presented) in the next free place of
    // the ring; none under the same conditions as nextDrawable.
    std::shared_ptr<gpu::Drawable> drawableShowing(std::shared_ptr<gpu::Texture> texture);

    // Commits a frame that is black all over, so the window never shows stale pixels.
    void presentBlack(gpu::CommandQueue& queue);

private:
    struct Slot {
        std::shared_ptr<gpu::Texture> texture;
        std::shared_ptr<std::atomic<bool>> taken = std::make_shared<std::atomic<bool>>(false);
    };

    gpu::Device& device_;
    SDL_Window* window_;
    bool isStage_;
    bool autoResize_ = true;
    Size fixedSize_;
    std::array<Slot, drawableCount> slots_;
    size_t nextSlot_ = 0;

    // The next free slot of the ring, taken; none while every slot is on its way.
    Slot* takeSlot();
};

} // namespace velorama
