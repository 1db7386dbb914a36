#pragma once

// How a display is told apart from every other across reconnection and
// reordering. The display number is the system's own id of the display (the
// XRandR output), never a position in a list, which shifts when a display goes.
// The UUID is derived from the monitor's EDID (maker, model, unit), so the same
// monitor has the same UUID on any port and after any restart.

#include "platform/window/Edid.h"
#include "platform/window/Screen.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velorama {

struct DisplayIdentity {
    uint32_t number = 0;
    std::string uuid;       // upper-case 8-4-4-4-12
    std::string name;
    bool builtIn = false;

    bool operator==(const DisplayIdentity&) const = default;
};

// The panel of a laptop or tablet: an eDP, LVDS or DSI connector ("eDP-1", "LVDS1").
bool isBuiltInConnector(std::string_view outputName);

// A display known through XRandR: by its EDID when the monitor sent one, else by its output's name.
DisplayIdentity displayIdentity(uint32_t outputID, std::string_view outputName, const std::optional<Edid>& edid);

// A display with no system id to read (Wayland, the offscreen driver): its name
// stands in for the EDID, and the number is taken from the UUID so it stays the
// same while the display does.
DisplayIdentity displayIdentityFromName(std::string_view displayName);

// "W × H" in pixels.
std::string displayResolutionText(const Screen& screen);

} // namespace velorama
