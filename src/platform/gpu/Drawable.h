#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct SDL_Window;

namespace velorama::gpu {

class Texture;

// One image of a window surface's ring, handed out for one frame. A command
// buffer presents it (CommandBuffer::present); the render thread then blits its
// texture into the window, swaps, reads the presented time at once and runs the
// presented handlers there. The ring slot stays taken until the last holder of
// the drawable lets go of it (the command buffer does when it completes).
class Drawable {
public:
    using PresentedHandler = std::function<void(double presentedTime)>;

    Drawable(std::shared_ptr<Texture> texture, SDL_Window* window, int swapInterval, bool feedsDisplayTiming,
             std::shared_ptr<std::atomic<bool>> slotTaken);
    ~Drawable();
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    const std::shared_ptr<Texture>& texture() const { return texture_; }
    SDL_Window* window() const { return window_; }
    int swapInterval() const { return swapInterval_; }
    // The stage's swaps pace the display ticker.
    bool feedsDisplayTiming() const { return feedsDisplayTiming_; }

    // Before the buffer that presents it is committed. Handlers run on the render thread.
    void addPresentedHandler(PresentedHandler handler);
    // Render thread, right after the swap.
    void markPresented(double presentedTime);
    // 0 until presented.
    double presentedTime() const { return presentedTime_.load(std::memory_order_acquire); }

private:
    std::shared_ptr<Texture> texture_;
    SDL_Window* window_;
    int swapInterval_;
    bool feedsDisplayTiming_;
    std::shared_ptr<std::atomic<bool>> slotTaken_;
    std::mutex mutex_;
    std::vector<PresentedHandler> handlers_;
    std::atomic<double> presentedTime_{0.0};
};

} // namespace velorama::gpu
