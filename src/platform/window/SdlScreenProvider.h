#pragma once

#include "platform/window/ScreenProvider.h"

namespace velorama {

// Screens from SDL's video displays; SDL's video subsystem must be initialised.
// Display 0 is the main screen. A display's identity is its name and position,
// with an ordinal added when two identical monitors sit at the same place (mirrored).
class SdlScreenProvider final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override;

    // The refresh used when a display mode reports 0 Hz.
    static constexpr double fallbackRefreshRate = 60.0;
};

} // namespace velorama
