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
// Coded as the bare case-name string; any other value (other letter case, a
// number) is a DecodingError.
template <> struct EnumTraits<AudioActivityState> {
    static constexpr std::string_view typeName = "AudioActivityState";
    static constexpr json::EnumCase<AudioActivityState> cases[] = {
        {AudioActivityState::active, "active"},
        {AudioActivityState::quiet, "quiet"},
        {AudioActivityState::silent, "silent"},
    };
};

inline std::string_view rawValue(AudioActivityState value) { return json::rawValueOf(value); }
inline std::optional<AudioActivityState> audioActivityStateFromRawValue(std::string_view raw) { return json::enumFromRawValue<AudioActivityState>(raw); }

} // namespace velorama
