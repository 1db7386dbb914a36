#pragma once

// A fixed identifier attached to an SDL window, so code that only sees an
// event's window can tell what the window is for ("velorama.help").

#include <SDL.h>

#include <string_view>

namespace velorama {

inline constexpr std::string_view kHelpWindowRole = "velorama.help";

// `role` must outlive the window (a string literal or a constant).
void setWindowRole(SDL_Window* window, std::string_view role);
// Empty for a window without a role or no window.
std::string_view windowRole(SDL_Window* window);

} // namespace velorama
