#pragma once

// The audience window as the coordinator drives it: shown without taking the
// keyboard, hidden at once on close and destroyed only when its stage view has
// drained. The SDL window is the real one; tests give the coordinator their own.

#include "platform/Observable.h"
#include "platform/window/Screen.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;

namespace velorama {

class ScreenProvider;
class SdlEventPump;

class OutputDisplayWindow {
public:
    virtual ~OutputDisplayWindow() = default;

    // Null for a window that is not an SDL window.
    virtual SDL_Window* sdlWindow() const = 0;
    // Shows it in front of every other window without activating it or making it key.
    virtual void orderFrontRegardless() = 0;
    // Hides it at once.
    virtual void orderOut() = 0;
    // Destroys it for good; nothing after this reaches the handlers below.
    virtual void close() = 0;
    // The identity of the display it is on; none when it cannot tell.
    virtual std::optional<std::string> screenIdentity() const = 0;

    // Escape pressed while it has the keyboard; Escape never reaches anything else there.
    std::function<void()> onEscape;
    // The window manager closed it (its delegate's windowWillClose).
    std::function<void()> onSystemClose;
};

// Makes the window for a display, or with the given size and no display.
class OutputDisplayWindowFactory {
public:
    virtual ~OutputDisplayWindowFactory() = default;
    virtual std::shared_ptr<OutputDisplayWindow> make(const std::optional<Screen>& screen, int width, int height) = 0;
};

// Borderless, fullscreen-desktop on its display, always on top, without a
// taskbar entry, shown without focus and black; a given size makes an ordinary
// window of that size instead (a developer's stage beside the desktop).
class SdlOutputDisplayWindowFactory final : public OutputDisplayWindowFactory {
public:
    SdlOutputDisplayWindowFactory(SdlEventPump& events, const ScreenProvider& screens,
                                  std::optional<std::pair<int, int>> ordinaryWindowSize = std::nullopt);
    // Throws std::runtime_error when SDL cannot make the window.
    std::shared_ptr<OutputDisplayWindow> make(const std::optional<Screen>& screen, int width, int height) override;

private:
    SdlEventPump& events_;
    const ScreenProvider& screens_;
    std::optional<std::pair<int, int>> ordinaryWindowSize_;
};

} // namespace velorama
