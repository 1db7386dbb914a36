#pragma once

#include "platform/JsonCoding.h"

#include <optional>
#include <string_view>

namespace velorama {

// Whether music is playing: `active` drives the show, `quiet` is music too faint
// to drive it, `silent` is no signal at all.
enum class AudioActivityState {
    active,
    quiet,
    silent,
};

// The raw value is the case name.
std::string_view rawValue(AudioActivityState state);
std::optional<AudioActivityState> audioActivityStateFromRawValue(std::string_view raw);

// Coded as the bare case-name string; any other value (other letter case, a
// number) is a DecodingError.
void to_json(Json& j, AudioActivityState state);
void from_json(const Json& j, AudioActivityState& state);

} // namespace velorama
