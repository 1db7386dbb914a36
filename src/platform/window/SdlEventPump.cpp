/*
 * Drains SDL's queue and hands each event to the handlers registered for its kind. All the lists
 * share one entry form and one way of adding, and each registration is undone through its
 * subscription by id. Routing goes through a single pass that tolerates changes to the list, and a
 * call returning true ends that pass.
 */
#include "platform/window/SdlEventPump.h"

#include <SDL.h>

#include <algorithm>

namespace velorama {

namespace {
// A null window gives 0, which registers the handler for every window.
uint32_t idOf(SDL_Window* window) { return window ? SDL_GetWindowID(window) : 0; }

// The handlers as they are now: a handler that adds or removes others changes
// the list, never this pass over it. A handler removed during the pass is skipped.
template <class List, class Call> void each(List& list, uint32_t windowID, Call&& call)
{
    // Ids are collected before the first call, so a handler added during the pass first runs for
    // the next event.
    std::vector<uint64_t> ids;
    for (auto& entry : list)
        if (entry.windowID == 0 || entry.windowID == windowID) ids.push_back(entry.id);
    for (uint64_t id : ids) {
        // Looked up afresh for each id, because an earlier handler may have erased entries or made
        // the vector reallocate.
        auto it = std::find_if(list.begin(), list.end(), [id](const auto& entry) { return entry.id == id; });
        if (it == list.end()) continue;
        // Called through a copy, so a handler that removes itself is not destroyed while it runs.
        auto handler = it->handler;
        if (call(handler)) return;
    }
}
} // namespace

template <class Handler>
Subscription SdlEventPump::add(std::vector<Entry<Handler>>& list, uint32_t windowID, Handler handler)
{
    // Ids are never reused, so a late removal cannot hit another handler's entry.
    const uint64_t id = nextID_++;
    list.push_back({id, windowID, std::move(handler)});
    // The callback refers to the pump's own list and may therefore run only while the pump is
    // alive.
    return Subscription([&list, id] {
        std::erase_if(list, [id](const auto& entry) { return entry.id == id; });
    });
}

Subscription SdlEventPump::addWindowHandler(SDL_Window* window, WindowHandler handler)
{
    return add(windowHandlers_, idOf(window), std::move(handler));
}

Subscription SdlEventPump::addDisplayHandler(DisplayHandler handler) { return add(displayHandlers_, 0, std::move(handler)); }

Subscription SdlEventPump::addKeyFilter(KeyFilter filter) { return add(keyFilters_, 0, std::move(filter)); }

Subscription SdlEventPump::addKeyHandler(SDL_Window* window, KeyHandler handler)
{
    return add(keyHandlers_, idOf(window), std::move(handler));
}

Subscription SdlEventPump::addQuitHandler(std::function<void()> handler) { return add(quitHandlers_, 0, std::move(handler)); }

int SdlEventPump::pump()
{
    int count = 0;
    SDL_Event event;
    // Events that handlers queue while this loop runs are read and counted in the same call.
    while (SDL_PollEvent(&event)) {
        route(event);
        ++count;
    }
    return count;
}

void SdlEventPump::route(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        each(windowHandlers_, event.window.windowID, [&](auto& handler) {
            handler(event.window);
            return false;
        });
        break;
    case SDL_DISPLAYEVENT:
        each(displayHandlers_, 0, [&](auto& handler) {
            handler(event.display);
            return false;
        });
        break;
    case SDL_KEYDOWN: {
        bool consumed = false;
        // The assignment's value is also the result, so the first filter to consume the key stops
        // the pass.
        each(keyFilters_, 0, [&](auto& filter) { return consumed = filter(event.key); });
        // Window id 0 means no window has the keyboard, so only the filters see such a key.
        if (consumed || event.key.windowID == 0) break;
        // Window key handlers are per window only: a handler for "every window" sees filters' leftovers too.
        each(keyHandlers_, event.key.windowID, [&](auto& handler) {
            handler(event.key);
            return false;
        });
        break;
    }
    case SDL_QUIT:
        each(quitHandlers_, 0, [&](auto& handler) {
            handler();
            return false;
        });
        break;
    default: break;
    }
}

} // namespace velorama
