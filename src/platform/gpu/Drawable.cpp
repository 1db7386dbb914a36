/*
 * Carries a frame's texture and window settings to presentation, then passes the presented time to
 * each registered handler once.
 */
#include "platform/gpu/Drawable.h"

#include "platform/Logger.h"

namespace velorama::gpu {

Drawable::Drawable(std::shared_ptr<Texture> texture, SDL_Window* window, int swapInterval, bool feedsDisplayTiming,
                   std::shared_ptr<std::atomic<bool>> slotTaken)
    : texture_(std::move(texture)), window_(window), swapInterval_(swapInterval), feedsDisplayTiming_(feedsDisplayTiming),
      slotTaken_(std::move(slotTaken))
{
}

Drawable::~Drawable()
{
    // The release store pairs with an acquiring reader, so work done before the slot was freed is
    // visible to its next user.
    if (slotTaken_) slotTaken_->store(false, std::memory_order_release);
}

void Drawable::addPresentedHandler(PresentedHandler handler)
{
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
}

void Drawable::markPresented(double presentedTime)
{
    presentedTime_.store(presentedTime, std::memory_order_release);
    std::vector<PresentedHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        // Handlers run outside the lock, so one may add another without deadlocking.
        handlers.swap(handlers_);
    }
    for (auto& handler : handlers) {
        // One failing handler does not stop the rest.
        try {
            handler(presentedTime);
        } catch (const std::exception& e) {
            Logger("gpu").error(std::string("A presented handler failed: ") + e.what());
        }
    }
}

} // namespace velorama::gpu
