/*
 * Builds the screen list afresh on each call, in SDL's display order. SDL supplies the bounds and
 * refresh rate; the identity comes from the XRandR output with the same bounds, or from the
 * display's name when there is none. Ordinals then keep the identities within one list distinct.
 */
#include "platform/window/SdlScreenProvider.h"

#include "platform/window/XrandrDisplays.h"

#include <SDL.h>

#include <string_view>

namespace velorama {

std::vector<Screen> SdlScreenProvider::screens() const
{
    std::vector<Screen> result;
    const char* driver = SDL_GetCurrentVideoDriver();
    std::optional<std::vector<XrandrDisplay>> outputs;
    // Left unset under other drivers, which sends every display to the name-based identity below.
    if (driver && std::string_view(driver) == "x11") outputs = readXrandrDisplays();
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{};
        // A display whose bounds cannot be read is left out, so a position in the result may
        // differ from SDL's index.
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

        const XrandrDisplay* output = nullptr;
        // All four bounds must agree; when several outputs share them, as mirrored ones do, the
        // first is taken.
        if (outputs)
            for (auto& candidate : *outputs)
                if (candidate.x == bounds.x && candidate.y == bounds.y && candidate.width == bounds.w && candidate.height == bounds.h) {
                    output = &candidate;
                    break;
                }
        // The fallback reads the name set above, so that has to be filled in first.
        const DisplayIdentity identified = output ? output->identity : displayIdentityFromName(screen.name);
        screen.name = identified.name;
        screen.displayNumber = identified.number;
        screen.displayUUID = identified.uuid;
        screen.builtIn = identified.builtIn;

        const std::string& identity = identified.uuid;
        int ordinal = 1;
        // Counts earlier screens with the same UUID, plain or numbered. For a third twin the list
        // holds U and U#2, so the ordinal is 3 and the identity U#3.
        for (auto& other : result)
            if (other.identity == identity || other.identity.rfind(identity + "#", 0) == 0) ++ordinal;
        screen.identity = ordinal == 1 ? identity : identity + "#" + std::to_string(ordinal);
        result.push_back(std::move(screen));
    }
    return result;
}

} // namespace velorama
