/*
 * Attaches a text identifier to an SDL window and reads it back through SDL's per-window data.
 */
#include "platform/window/HostWindowState.h"

#include <SDL.h>

#include <map>
#include <mutex>

namespace velorama {

namespace {
constexpr const char* identifierKey = "velorama.identifier";

// SDL keeps a pointer per window; the identifier strings live here, one per distinct text.
const char* internedIdentifier(const std::string& identifier)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> strings;
    std::lock_guard lock(mutex);
    // Map nodes never move and nothing is erased, so the returned pointer stays valid as later
    // identifiers are added.
    auto [it, inserted] = strings.try_emplace(identifier, identifier);
    return it->second.c_str();
}
} // namespace

void setWindowIdentifier(SDL_Window* window, const std::string& identifier)
{
    if (!window) return;
    // An empty identifier removes the entry, which windowIdentifier then reads back as an empty
    // string.
    SDL_SetWindowData(window, identifierKey, identifier.empty() ? nullptr : const_cast<char*>(internedIdentifier(identifier)));
}

std::string windowIdentifier(SDL_Window* window)
{
    if (!window) return {};
    const auto* identifier = static_cast<const char*>(SDL_GetWindowData(window, identifierKey));
    return identifier ? identifier : "";
}

} // namespace velorama
