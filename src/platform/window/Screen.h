#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

// One display as the output sees it. Bounds are in pixels; scale is drawable
// pixels per window unit (1 on X11, where the two are the same).
struct Screen {
    std::string identity;   // stable across hot-plug and reordering
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    double refreshRate = 60.0;   // Hz; 60 when the display mode does not say
    // The system's id of the display, stable while it stays connected; none when unknown.
    std::optional<uint32_t> displayNumber;
    // The monitor's own identity (upper-case 8-4-4-4-12), the same on any port and after restarts.
    std::optional<std::string> displayUUID;
    bool builtIn = false;        // a laptop's or tablet's own panel

    bool operator==(const Screen&) const = default;
};

} // namespace velorama
