#pragma once

#include "platform/Observable.h"

#include <cstdint>
#include <functional>
#include <vector>

struct SDL_Window;
union SDL_Event;
struct SDL_KeyboardEvent;
struct SDL_WindowEvent;
struct SDL_DisplayEvent;

namespace velorama {

// Our SDL event loop: reads SDL's queue on the main thread and routes each
// event to whoever asked for it. Window events go to the handlers of that
// window, display events (connected, disconnected, orientation) to every
// display handler. A key press first passes the key filters in the order they
// were added, any of which may consume it; only then does it reach the handlers
// of the window that has the keyboard. Handlers may add or remove handlers.
class SdlEventPump {
public:
    using WindowHandler = std::function<void(const SDL_WindowEvent&)>;
    using DisplayHandler = std::function<void(const SDL_DisplayEvent&)>;
    // True consumes the event: no later filter and no window sees it.
    using KeyFilter = std::function<bool(const SDL_KeyboardEvent&)>;
    using KeyHandler = std::function<void(const SDL_KeyboardEvent&)>;

    SdlEventPump() = default;
    SdlEventPump(const SdlEventPump&) = delete;
    SdlEventPump& operator=(const SdlEventPump&) = delete;

    [[nodiscard]] Subscription addWindowHandler(SDL_Window* window, WindowHandler handler);
    [[nodiscard]] Subscription addDisplayHandler(DisplayHandler handler);
    [[nodiscard]] Subscription addKeyFilter(KeyFilter filter);
    [[nodiscard]] Subscription addKeyHandler(SDL_Window* window, KeyHandler handler);
    // Runs for SDL_QUIT (the last window closed or a termination signal).
    [[nodiscard]] Subscription addQuitHandler(std::function<void()> handler);

    // Reads every queued event and routes it; returns how many were read.
    int pump();
    // Routes one event as if SDL had delivered it.
    void route(const SDL_Event& event);

private:
    template <class Handler> struct Entry {
        uint64_t id;
        uint32_t windowID;   // 0: every window
        Handler handler;
    };
    template <class Handler> Subscription add(std::vector<Entry<Handler>>& list, uint32_t windowID, Handler handler);

    uint64_t nextID_ = 1;
    std::vector<Entry<WindowHandler>> windowHandlers_;
    std::vector<Entry<DisplayHandler>> displayHandlers_;
    std::vector<Entry<KeyFilter>> keyFilters_;
    std::vector<Entry<KeyHandler>> keyHandlers_;
    std::vector<Entry<std::function<void()>>> quitHandlers_;
};

} // namespace velorama
