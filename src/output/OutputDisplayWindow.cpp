/*
 * Opens the SDL window for the output and passes its system close and Escape key on to the owner's
 * callbacks. The factory picks position, size and flags, creates the window hidden, and gives it
 * to a wrapper that owns it from then on. The wrapper listens to the event pump for its own window
 * and keeps track of the display it is on. Closing ends the subscriptions before the window is
 * destroyed.
 */
#include "output/OutputDisplayWindow.h"

#include "platform/gpu/GlDevice.h"
#include "platform/window/ScreenProvider.h"
#include "platform/window/SdlEventPump.h"

#include <SDL.h>

#include <stdexcept>

namespace velorama {

namespace {

class SdlOutputDisplayWindow final : public OutputDisplayWindow {
public:
    SdlOutputDisplayWindow(SDL_Window* window, SdlEventPump& events, const ScreenProvider& screens,
                           std::optional<std::string> screenIdentity)
        : window_(window), screens_(screens), screenIdentity_(std::move(screenIdentity))
    {
        // Both handlers capture this, so the subscriptions must end before the object does;
        // close(), also run by the destructor, drops them.
        windowEvents_ = events.addWindowHandler(window_, [this](const SDL_WindowEvent& event) {
            if (event.event == SDL_WINDOWEVENT_CLOSE) {
                if (onSystemClose) onSystemClose();
            } else if (event.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                // SDL gives the new display's index in data1. With two screens, 1 picks the second
                // and 2 is ignored, leaving the last known identity in place.
                const auto all = screens_.screens();
                if (event.data1 >= 0 && event.data1 < int(all.size())) screenIdentity_ = all[size_t(event.data1)].identity;
            }
        });
        keys_ = events.addKeyHandler(window_, [this](const SDL_KeyboardEvent& key) {
            if (key.keysym.sym == SDLK_ESCAPE && onEscape) onEscape();
        });
    }
    ~SdlOutputDisplayWindow() override { close(); }

    SDL_Window* sdlWindow() const override { return window_; }
    void orderFrontRegardless() override
    {
        if (!window_) return;
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }
    void orderOut() override
    {
        if (window_) SDL_HideWindow(window_);
    }
    void close() override
    {
        // Handlers go first, so nothing can call back into a window being destroyed. A second
        // close() finds window_ null and destroys nothing.
        windowEvents_ = {};
        keys_ = {};
        onEscape = nullptr;
        onSystemClose = nullptr;
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    std::optional<std::string> screenIdentity() const override { return screenIdentity_; }

private:
    SDL_Window* window_;
    const ScreenProvider& screens_;
    std::optional<std::string> screenIdentity_;
    Subscription windowEvents_;
    Subscription keys_;
};

} // namespace

SdlOutputDisplayWindowFactory::SdlOutputDisplayWindowFactory(SdlEventPump& events, const ScreenProvider& screens,
                                                             std::optional<std::pair<int, int>> ordinaryWindowSize)
    : events_(events), screens_(screens), ordinaryWindowSize_(ordinaryWindowSize)
{
}

std::shared_ptr<OutputDisplayWindow> SdlOutputDisplayWindowFactory::make(const std::optional<Screen>& screen, int width,
                                                                         int height)
{
    // The audience window appears over the show without taking the keyboard from the main window.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    // SDL reads the GL attributes while creating the window, so they are set before
    // SDL_CreateWindow.
    gpu::GlDevice::prepareWindowAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    int x = screen ? screen->x : int(SDL_WINDOWPOS_CENTERED);
    int y = screen ? screen->y : int(SDL_WINDOWPOS_CENTERED);
    if (ordinaryWindowSize_) {
        width = ordinaryWindowSize_->first;
        height = ordinaryWindowSize_->second;
        if (screen) {
            // Centres the window on its screen: a 1280 wide window on a 1920 wide screen at x 1920
            // starts at 1920 + 320 = 2240. A window larger than the screen starts at the screen's
            // corner.
            x = screen->x + std::max(0, (screen->width - width) / 2);
            y = screen->y + std::max(0, (screen->height - height) / 2);
        }
    } else {
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
    }
    SDL_Window* window = SDL_CreateWindow("Velorama Output", x, y, width, height, flags);
    if (!window) throw std::runtime_error(std::string("The output window could not be made: ") + SDL_GetError());
    return std::make_shared<SdlOutputDisplayWindow>(window, events_, screens_,
                                                    screen ? std::optional(screen->identity) : std::nullopt);
}

} // namespace velorama
