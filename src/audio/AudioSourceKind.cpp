/*
 * Converts source kinds to and from their string names through one shared table, so the plain text
 * and JSON conversions cannot disagree.
 */
#include "audio/AudioSourceKind.h"

namespace velorama {

namespace {
// A new kind needs a row here as well as in the enum; changing a string changes which text reads
// back.
constexpr json::EnumCase<AudioSourceKind> kCases[] = {
    {AudioSourceKind::systemAudio, "systemAudio"},
    {AudioSourceKind::microphone, "microphone"},
    {AudioSourceKind::coreAudioDevice, "coreAudioDevice"},
    {AudioSourceKind::radio, "radio"},
};
} // namespace

std::string_view rawValue(AudioSourceKind kind) { return json::encodeEnum(kind, kCases); }

std::optional<AudioSourceKind> audioSourceKindFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kCases);
}

void to_json(Json& j, AudioSourceKind kind) { j = std::string(rawValue(kind)); }

void from_json(const Json& j, AudioSourceKind& kind) { kind = json::decodeEnum(j, kCases, "AudioSourceKind"); }

} // namespace velorama
