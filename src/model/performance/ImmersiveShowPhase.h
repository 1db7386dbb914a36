#pragma once

#include "platform/JsonCoding.h"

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

template <> struct EnumTraits<ImmersiveShowPhase> {
    static constexpr std::string_view typeName = "ImmersiveShowPhase";
    static constexpr json::EnumCase<ImmersiveShowPhase> cases[] = {
        {ImmersiveShowPhase::establish, "establish"},
        {ImmersiveShowPhase::develop, "develop"},
        {ImmersiveShowPhase::withhold, "withhold"},
        {ImmersiveShowPhase::reveal, "reveal"},
        {ImmersiveShowPhase::peak, "peak"},
        {ImmersiveShowPhase::breathe, "breathe"},
    };
};

inline const char* rawValue(ImmersiveShowPhase value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<ImmersiveShowPhase> immersiveShowPhaseFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<ImmersiveShowPhase>(raw);
}

} // namespace velorama
