#pragma once

#include "platform/JsonCoding.h"

#include <optional>
#include <string_view>

namespace velorama {

// How the current source's signal reached us: `direct` from its source, or
// `microphone`, picked up in the room, which needs the more forgiving onset and
// impact rules. The raw value is the case name.
enum class AudioInputAnalysisProfile {
    direct,
    microphone,
};

template <> struct EnumTraits<AudioInputAnalysisProfile> {
    static constexpr std::string_view typeName = "AudioInputAnalysisProfile";
    static constexpr json::EnumCase<AudioInputAnalysisProfile> cases[] = {
        {AudioInputAnalysisProfile::direct, "direct"},
        {AudioInputAnalysisProfile::microphone, "microphone"},
    };
};

inline std::string_view rawValue(AudioInputAnalysisProfile value) { return json::rawValueOf(value); }
inline std::optional<AudioInputAnalysisProfile> audioInputAnalysisProfileFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<AudioInputAnalysisProfile>(raw);
}

} // namespace velorama
