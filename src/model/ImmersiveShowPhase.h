#pragma once

// The slower story of the show, derived by the automation director from the
// section and the energy of recent phrases.
// The raw value of each case is its name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class ImmersiveShowPhase { establish, develop, withhold, reveal, peak, breathe };

inline constexpr std::array<ImmersiveShowPhase, 6> allImmersiveShowPhases{
    ImmersiveShowPhase::establish, ImmersiveShowPhase::develop, ImmersiveShowPhase::withhold, ImmersiveShowPhase::reveal, ImmersiveShowPhase::peak, ImmersiveShowPhase::breathe};

const char* rawValue(ImmersiveShowPhase value);
// The case whose name equals raw exactly, else nothing.
std::optional<ImmersiveShowPhase> immersiveShowPhaseFromRawValue(std::string_view raw);

} // namespace velorama
