/*
 * Gives each rhythm event kind its name and finds a kind by name, through one table, so the two
 * directions cannot drift apart.
 */
#include "model/audio/AudioRhythmEvent.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
constexpr json::EnumCase<AudioRhythmEventKind> kCases[] = {
    {AudioRhythmEventKind::lowFrequencyImpact, "lowFrequencyImpact"},
    {AudioRhythmEventKind::onset, "onset"},
};
} // namespace

std::string_view rawValue(AudioRhythmEventKind value) { return json::encodeEnum(value, kCases); }

std::optional<AudioRhythmEventKind> audioRhythmEventKindFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kCases);
}

} // namespace velorama
