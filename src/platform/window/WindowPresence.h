#pragma once

#include <optional>

struct SDL_Window;

namespace velorama {

// Where a surface's window is and whether it can be seen. SDL knows no
// occlusion, so a shown window that is not minimised counts as visible.
struct WindowPresence {
    std::optional<int> displayIndex;   // none when SDL cannot place the window
    bool shown = false;
    bool minimised = false;
    double scale = 1.0;   // drawable pixels per window unit

    bool visible() const { return shown && !minimised; }
};

// Reads the presence of a live SDL window on the main thread; a null window is
// neither shown nor placed.
WindowPresence windowPresence(SDL_Window* window);

} // namespace velorama
