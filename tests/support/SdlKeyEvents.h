#pragma once

// A key press or release as SDL would deliver it to a window, for tests that push keys.

#include <SDL.h>

namespace velorama::testing {

inline SDL_Event keyDown(SDL_Window* window, SDL_Keycode code, Uint16 mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.windowID = window ? SDL_GetWindowID(window) : 0;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    event.key.keysym.mod = mod;
    return event;
}

inline SDL_Event keyUp(SDL_Window* window, SDL_Keycode code, Uint16 mod = KMOD_NONE)
{
    SDL_Event event = keyDown(window, code, mod);
    event.type = SDL_KEYUP;
    event.key.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}

} // namespace velorama::testing
