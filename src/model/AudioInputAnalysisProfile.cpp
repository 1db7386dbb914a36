/*
 * Converts the input profiles to and from their names, with both directions reading one table.
 */
#include "model/AudioInputAnalysisProfile.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
// A new profile needs a row here to have a name.
constexpr json::EnumCase<AudioInputAnalysisProfile> kCases[] = {
    {AudioInputAnalysisProfile::direct, "direct"},
    {AudioInputAnalysisProfile::microphone, "microphone"},
};
} // namespace

std::string_view rawValue(AudioInputAnalysisProfile value) { return json::encodeEnum(value, kCases); }

std::optional<AudioInputAnalysisProfile> audioInputAnalysisProfileFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kCases);
}

} // namespace velorama
