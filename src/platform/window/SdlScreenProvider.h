#pragma once

#include "platform/window/ScreenProvider.h"

namespace velorama {

// Screens from SDL's video displays; SDL's video subsystem must be initialised.
// Display 0 is the main screen. Under X11 each display is matched by its bounds
// to an XRandR output, which gives its number, UUID, name and whether it is
// built in; elsewhere SDL's display name stands in (see DisplayIdentity). A
// screen's identity is its UUID, with an ordinal added when two identical
// monitors are attached.
class SdlScreenProvider final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override;

    // The refresh used when a display mode reports 0 Hz.
    static constexpr double fallbackRefreshRate = 60.0;
};

} // namespace velorama
