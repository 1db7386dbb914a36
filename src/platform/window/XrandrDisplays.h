#pragma once

// The displays of an X server as XRandR describes them: every connected output
// that shows part of the desktop, with its identity and its place on the desktop.

#include "platform/window/DisplayIdentity.h"

#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct XrandrDisplay {
    DisplayIdentity identity;
    std::string outputName;   // the connector, "HDMI-1"
    int x = 0;
    int y = 0;
    int width = 0;            // pixels of the current mode, after rotation
    int height = 0;
};

// displayName as for XOpenDisplay (empty: $DISPLAY). Nothing when no X server
// answers or it lacks XRandR 1.2, as under Wayland or without a desktop.
std::optional<std::vector<XrandrDisplay>> readXrandrDisplays(const std::string& displayName = {});

} // namespace velorama
