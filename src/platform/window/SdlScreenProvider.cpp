#include "platform/window/SdlScreenProvider.h"

#include <SDL.h>

namespace velorama {

std::vector<Screen> SdlScreenProvider::screens() const
{
    std::vector<Screen> result;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        Screen screen;
        const char* name = SDL_GetDisplayName(i);
        screen.name = name ? name : "Display " + std::to_string(i + 1);
        // SDL2 reports display bounds in pixels on X11 and the offscreen driver;
        // a window's own drawable-to-window ratio refines the scale per surface.
        screen.x = bounds.x;
        screen.y = bounds.y;
        screen.width = bounds.w;
        screen.height = bounds.h;
        screen.scale = 1.0;
        SDL_DisplayMode mode{};
        screen.refreshRate = fallbackRefreshRate;
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0) screen.refreshRate = mode.refresh_rate;

        std::string identity = screen.name + "@" + std::to_string(bounds.x) + "," + std::to_string(bounds.y);
        int ordinal = 1;
        for (auto& other : result)
            if (other.identity == identity || other.identity.rfind(identity + "#", 0) == 0) ++ordinal;
        screen.identity = ordinal == 1 ? identity : identity + "#" + std::to_string(ordinal);
        result.push_back(std::move(screen));
    }
    return result;
}

} // namespace velorama
