#include "model/AudioInputAnalysisProfile.h"

namespace velorama {

std::string_view rawValue(AudioInputAnalysisProfile profile)
{
    return profile == AudioInputAnalysisProfile::microphone ? "microphone" : "direct";
}

std::optional<AudioInputAnalysisProfile> audioInputAnalysisProfileFromRawValue(std::string_view raw)
{
    if (raw == "direct") return AudioInputAnalysisProfile::direct;
    if (raw == "microphone") return AudioInputAnalysisProfile::microphone;
    return std::nullopt;
}

} // namespace velorama
