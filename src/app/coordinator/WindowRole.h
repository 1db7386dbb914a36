#pragma once

// A fixed role attached to an SDL window, so code that only sees an event's
// window can tell what the window is for ("main", "velorama.help"). The role
// is the window's identifier in the window layer: the output's Escape rule and
// the workspace's clean preview read the same value.

#include "platform/window/HostWindowState.h"

#include <SDL.h>

#include <string>
#include <string_view>

namespace velorama {

inline constexpr std::string_view kHelpWindowRole = "velorama.help";

inline void setWindowRole(SDL_Window* window, std::string_view role)
{
    setWindowIdentifier(window, std::string(role));
}

// Empty for a window without a role or no window.
inline std::string windowRole(SDL_Window* window)
{
    return windowIdentifier(window);
}

} // namespace velorama
