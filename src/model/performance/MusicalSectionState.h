#pragma once

#include "platform/JsonCoding.h"

// The section of the music the automation director believes it is in.
// The raw value of each case is its name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class MusicalSectionState { idle, groove, build, preDrop, drop, peak, breakdown };

inline constexpr std::array<MusicalSectionState, 7> allMusicalSectionStates{
    MusicalSectionState::idle, MusicalSectionState::groove, MusicalSectionState::build, MusicalSectionState::preDrop, MusicalSectionState::drop, MusicalSectionState::peak, MusicalSectionState::breakdown};

template <> struct EnumTraits<MusicalSectionState> {
    static constexpr std::string_view typeName = "MusicalSectionState";
    static constexpr json::EnumCase<MusicalSectionState> cases[] = {
        {MusicalSectionState::idle, "idle"},
        {MusicalSectionState::groove, "groove"},
        {MusicalSectionState::build, "build"},
        {MusicalSectionState::preDrop, "preDrop"},
        {MusicalSectionState::drop, "drop"},
        {MusicalSectionState::peak, "peak"},
        {MusicalSectionState::breakdown, "breakdown"},
    };
};

inline const char* rawValue(MusicalSectionState value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<MusicalSectionState> musicalSectionStateFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<MusicalSectionState>(raw);
}

} // namespace velorama
