#pragma once

// Worlds named loosely by people and controllers (MIDI and OSC actions, saved
// setups): a display name, an identifier's slug, a run-together or upper-case
// spelling, or an older or alternative title of the world.

#include "model/catalog/VisualSystemID.h"

#include <optional>
#include <string>
#include <string_view>

namespace velorama {

// Lower-cased, keeping only Unicode letters: "Tidal Horizon" and
// "TIDAL_HORIZON" both give "tidalhorizon". Invalid UTF-8 counts as no letters.
std::string normalizedControlName(std::string_view name);

// The world a name stands for: first the table of known names, then the
// catalogue in its order by exact identifier or by normalised display name.
// None when nothing matches. Stateless; main thread.
std::optional<VisualSystemID> visualSystemIDForControlName(std::string_view name);

} // namespace velorama
