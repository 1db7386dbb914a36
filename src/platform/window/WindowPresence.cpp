/*
 * Takes a snapshot of a window's display, visibility and pixel scale from SDL; nothing is kept
 * between calls.
 */
#include "platform/window/WindowPresence.h"

#include <SDL.h>

namespace velorama {

WindowPresence windowPresence(SDL_Window* window)
{
    WindowPresence presence;
    if (!window) return presence;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0) presence.displayIndex = display;
    const Uint32 flags = SDL_GetWindowFlags(window);
    presence.shown = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
    presence.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    int windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0;
    SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    // Without an OpenGL surface the drawable width stays 0 and the scale keeps its default of 1.
    if (flags & SDL_WINDOW_OPENGL) SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
    // A 1920-unit window with a 3840-pixel drawable gives 2.
    if (windowWidth > 0 && drawableWidth > 0) presence.scale = double(drawableWidth) / double(windowWidth);
    return presence;
}

} // namespace velorama
