#pragma once

// The things a MIDI control can be learned to do, in the order the MIDI pane
// lists them. Each case's raw value is its case name; its title is what the
// pane shows, its symbol the system-symbol name drawn beside it, and its
// destination what the learned mapping drives. `parameter` carries an empty
// parameter identifier: the pane puts in the world parameter the user picks.

#include "control/ControlDestination.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class DirectMappingAction { energy, next, previous, freeze, blackout, automatic, build, drop, breakdown, parameter };

inline constexpr std::array<DirectMappingAction, 10> allDirectMappingActions{
    DirectMappingAction::energy,    DirectMappingAction::next,  DirectMappingAction::previous,
    DirectMappingAction::freeze,    DirectMappingAction::blackout, DirectMappingAction::automatic,
    DirectMappingAction::build,     DirectMappingAction::drop,  DirectMappingAction::breakdown,
    DirectMappingAction::parameter};

std::string_view rawValue(DirectMappingAction action);
// The case whose raw value equals `raw` exactly ("Energy" gives none).
std::optional<DirectMappingAction> directMappingActionFromRawValue(std::string_view raw);

// Localized.
std::string title(DirectMappingAction action);
std::string_view symbolName(DirectMappingAction action);
ControlDestination controlDestination(DirectMappingAction action);

// The title of the first action, in case order, whose destination equals
// `destination`; otherwise the destination's plain rendering
// ("performance(flash)", "visualParameter(speed)").
std::string titleForDestination(const ControlDestination& destination);

} // namespace velorama
