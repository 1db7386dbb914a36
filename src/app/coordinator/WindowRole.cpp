#include "app/coordinator/WindowRole.h"

namespace velorama {

namespace {
constexpr const char* kRoleKey = "velorama.role";
}

void setWindowRole(SDL_Window* window, std::string_view role)
{
    if (!window) return;
    // SDL keeps the pointer only; the view's text lives as long as the caller promised.
    SDL_SetWindowData(window, kRoleKey, const_cast<char*>(role.data()));
    SDL_SetWindowData(window, "velorama.roleLength", reinterpret_cast<void*>(role.size()));
}

std::string_view windowRole(SDL_Window* window)
{
    if (!window) return {};
    const auto* text = static_cast<const char*>(SDL_GetWindowData(window, kRoleKey));
    if (!text) return {};
    return {text, reinterpret_cast<size_t>(SDL_GetWindowData(window, "velorama.roleLength"))};
}

} // namespace velorama
