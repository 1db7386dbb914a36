#pragma once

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

const char* rawValue(MusicalSectionState value);
// The case whose name equals raw exactly, else nothing.
std::optional<MusicalSectionState> musicalSectionStateFromRawValue(std::string_view raw);

} // namespace velorama
