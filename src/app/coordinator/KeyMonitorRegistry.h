#pragma once

// Application-wide key-down monitors: the event loop hands every key-down to
// dispatch() before ImGui sees it, and a monitor that consumes the key keeps it
// from the windows. Monitors run in the order they were added. Main thread only.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace velorama {

class KeyMonitorRegistry {
public:
    using Token = uint64_t;
    // Returns true to consume the key.
    using Handler = std::function<bool(const SDL_KeyboardEvent&)>;

    Token add(Handler handler);
    // An unknown or already removed token is ignored.
    void remove(Token token);
    bool contains(Token token) const;

    // True when a monitor consumed the event; anything but a key-down passes.
    bool dispatch(const SDL_Event& event);

private:
    struct Entry {
        Token token;
        Handler handler;
    };
    std::vector<Entry> entries_;
    Token next_ = 1;
};

} // namespace velorama
