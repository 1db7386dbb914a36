#pragma once

#include <optional>
#include <string_view>

namespace velorama {

// How the current source's signal reached us: `direct` from its source, or
// `microphone`, picked up in the room, which needs the more forgiving onset and
// impact rules. No coded form.
enum class AudioInputAnalysisProfile {
    direct,
    microphone,
};

std::string_view rawValue(AudioInputAnalysisProfile profile);
std::optional<AudioInputAnalysisProfile> audioInputAnalysisProfileFromRawValue(std::string_view raw);

} // namespace velorama
