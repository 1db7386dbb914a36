/*
 * Translates quality tiers to and from their names, for plain strings and for JSON, using the same
 * table each way.
 */
#include "model/VisualQualityTier.h"

namespace velorama {

namespace {
constexpr json::EnumCase<VisualQualityTier> cases[] = {
    {VisualQualityTier::economy, "economy"},
    {VisualQualityTier::standard, "standard"},
    {VisualQualityTier::high, "high"},
    {VisualQualityTier::ultra, "ultra"},
};
} // namespace

const char* rawValue(VisualQualityTier value)
{
    return json::encodeEnum(value, cases);
}

// An unknown name comes back as an empty optional here, so the caller picks the fallback tier.
std::optional<VisualQualityTier> visualQualityTierFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, VisualQualityTier value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, VisualQualityTier& value)
{
    value = json::decodeEnum(json, cases, "VisualQualityTier");
}

} // namespace velorama
