/*
 * Converts the activity states to and from their names. The raw value functions and the JSON
 * coding read one table, so their spellings cannot drift apart.
 */
#include "model/AudioActivityState.h"

namespace velorama {

namespace {
constexpr json::EnumCase<AudioActivityState> kCases[] = {
    {AudioActivityState::active, "active"},
    {AudioActivityState::quiet, "quiet"},
    {AudioActivityState::silent, "silent"},
};
} // namespace

std::string_view rawValue(AudioActivityState state) { return json::encodeEnum(state, kCases); }

std::optional<AudioActivityState> audioActivityStateFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kCases);
}

void to_json(Json& j, AudioActivityState state) { j = std::string(rawValue(state)); }

void from_json(const Json& j, AudioActivityState& state)
{
    // A failed decode throws before the assignment, leaving state as it was.
    state = json::decodeEnum(j, kCases, "AudioActivityState");
}

} // namespace velorama
