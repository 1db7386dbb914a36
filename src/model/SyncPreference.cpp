/*
 * Converts a sync preference to and from its name for JSON and for the defaults store. A single
 * table serves both directions, so the names written are the names read back.
 */
#include "model/SyncPreference.h"

#include "platform/DefaultsStore.h"

namespace velorama {

namespace {
constexpr json::EnumCase<SyncPreference> cases[] = {
    {SyncPreference::automatic, "automatic"},
    {SyncPreference::audio, "audio"},
    {SyncPreference::midiClock, "midiClock"},
    {SyncPreference::osc, "osc"},
    {SyncPreference::manual, "manual"},
};
} // namespace

std::string_view rawValue(SyncPreference value)
{
    return json::encodeEnum(value, cases);
}

std::optional<SyncPreference> syncPreferenceFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

// Gives nothing both when the key holds no string and when the string names no case, so a caller
// cannot tell an unset preference from an unknown one.
std::optional<SyncPreference> storedSyncPreference(const DefaultsStore& defaults)
{
    const auto raw = defaults.stringValue(kSyncPreferenceDefaultsKey);
    if (!raw) return std::nullopt;
    return syncPreferenceFromRawValue(*raw);
}

void to_json(Json& json, SyncPreference value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, SyncPreference& value)
{
    value = json::decodeEnum(json, cases, "SyncPreference");
}

} // namespace velorama
