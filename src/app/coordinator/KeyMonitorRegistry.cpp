/*
 * Keeps key handlers in the order they were added and offers a key-down to them until one takes
 * it.
 */
#include "app/coordinator/KeyMonitorRegistry.h"

#include <algorithm>

namespace velorama {

KeyMonitorRegistry::Token KeyMonitorRegistry::add(Handler handler)
{
    const Token token = next_++;
    entries_.push_back({token, std::move(handler)});
    return token;
}

void KeyMonitorRegistry::remove(Token token)
{
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

bool KeyMonitorRegistry::contains(Token token) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
}

bool KeyMonitorRegistry::dispatch(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN) return false;
    // A handler may remove monitors (its own included) while it runs.
    const auto snapshot = entries_;
    for (const auto& entry : snapshot) {
        // The snapshot still holds handlers removed during this loop, so the live list is asked
        // again: if A removes B, B is not called. Handlers added meanwhile wait for the next
        // event.
        if (!contains(entry.token)) continue;
        if (entry.handler(event.key)) return true;
    }
    return false;
}

} // namespace velorama
