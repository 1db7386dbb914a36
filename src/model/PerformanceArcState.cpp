/*
 * Converts the arc states to and from their names, for text and JSON, and maps a state to a
 * fraction.
 */
#include "model/PerformanceArcState.h"

namespace velorama {

namespace {
constexpr json::EnumCase<PerformanceArcState> cases[] = {
    {PerformanceArcState::calm, "calm"},
    {PerformanceArcState::groove, "groove"},
    {PerformanceArcState::lift, "lift"},
    {PerformanceArcState::build, "build"},
    {PerformanceArcState::preDrop, "preDrop"},
    {PerformanceArcState::impact, "impact"},
    {PerformanceArcState::peak, "peak"},
    {PerformanceArcState::release, "release"},
};
} // namespace

const char* rawValue(PerformanceArcState value)
{
    return json::encodeEnum(value, cases);
}

std::optional<PerformanceArcState> performanceArcStateFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, PerformanceArcState value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, PerformanceArcState& value)
{
    value = json::decodeEnum(json, cases, "PerformanceArcState");
}

// Divides the enumerator's integer value by 7: 0 gives 0, 3 gives about 0.43 and 7 gives 1. The
// enum's numbering decides the result, not the table's order, so reordering or adding states
// shifts it.
float normalizedIndex(PerformanceArcState state)
{
    return static_cast<float>(static_cast<int>(state)) / 7.0f;
}

} // namespace velorama
