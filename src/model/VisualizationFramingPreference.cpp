/*
 * Translates the framing preference to and from its name, for plain strings and for JSON, through
 * one table.
 */
#include "model/VisualizationFramingPreference.h"

namespace velorama {

namespace {
// The raw value is kept in user defaults, so these strings must stay as they are for a saved
// choice to be found again. They are words, not ratios: "4:3" matches no case.
constexpr json::EnumCase<VisualizationFramingPreference> cases[] = {
    {VisualizationFramingPreference::automatic, "automatic"},
    {VisualizationFramingPreference::fourByThree, "fourByThree"},
    {VisualizationFramingPreference::sixteenByNine, "sixteenByNine"},
};
} // namespace

const char* rawValue(VisualizationFramingPreference value)
{
    return json::encodeEnum(value, cases);
}

std::optional<VisualizationFramingPreference> visualizationFramingPreferenceFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, VisualizationFramingPreference value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, VisualizationFramingPreference& value)
{
    value = json::decodeEnum(json, cases, "VisualizationFramingPreference");
}

} // namespace velorama
