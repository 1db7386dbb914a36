/*
 * Converts the reconstruction preference to and from its stored name; the plain string functions
 * and the JSON ones share one table, so the two forms cannot drift apart.
 */
#include "output/OutputReconstructionPreference.h"

namespace velorama {

namespace {
// A new enum case needs a row here as well as an entry in the header's list. Renaming a string
// makes values already stored under the old one unreadable.
constexpr json::EnumCase<OutputReconstructionPreference> cases[] = {
    {OutputReconstructionPreference::automatic, "automatic"},
    {OutputReconstructionPreference::metalFXSpatial, "metalFXSpatial"},
    {OutputReconstructionPreference::sharpSpatial, "sharpSpatial"},
    {OutputReconstructionPreference::none, "none"},
};
} // namespace

const char* rawValue(OutputReconstructionPreference value)
{
    return json::encodeEnum(value, cases);
}

std::optional<OutputReconstructionPreference> outputReconstructionPreferenceFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, OutputReconstructionPreference value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, OutputReconstructionPreference& value)
{
    value = json::decodeEnum(json, cases, "OutputReconstructionPreference");
}

} // namespace velorama
