/*
 * Converts performance events to and from their names. The raw value functions and the JSON coding
 * share one table, so a name accepted by one is accepted by the other.
 */
#include "model/PerformanceEvent.h"

namespace velorama {

namespace {
constexpr json::EnumCase<PerformanceEvent> cases[] = {
    {PerformanceEvent::blackout, "blackout"},
    {PerformanceEvent::freeze, "freeze"},
    {PerformanceEvent::nextVisual, "nextVisual"},
    {PerformanceEvent::previousVisual, "previousVisual"},
    {PerformanceEvent::build, "build"},
    {PerformanceEvent::drop, "drop"},
    {PerformanceEvent::breakdown, "breakdown"},
    {PerformanceEvent::flash, "flash"},
};
} // namespace

const char* rawValue(PerformanceEvent value)
{
    return json::encodeEnum(value, cases);
}

// Unknown text gives an empty optional here, while from_json throws for it; choose by whether a
// bad name is expected.
std::optional<PerformanceEvent> performanceEventFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, PerformanceEvent value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, PerformanceEvent& value)
{
    value = json::decodeEnum(json, cases, "PerformanceEvent");
}

} // namespace velorama
