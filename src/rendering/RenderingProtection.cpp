/*
 * Converts the protection settings to and from a JSON object whose five keys repeat the field
 * names, so both functions must change together.
 */
#include "rendering/RenderingProtection.h"

namespace velorama {

void to_json(Json& j, const RenderingProtection& p)
{
    j = Json::object();
    j["enabled"] = p.enabled;
    j["adjustResolution"] = p.adjustResolution;
    j["adjustDetail"] = p.adjustDetail;
    j["adjustTransitions"] = p.adjustTransitions;
    j["adjustFrameRate"] = p.adjustFrameRate;
}

void from_json(const Json& j, RenderingProtection& p)
{
    // Decoded into a local and assigned last, so an exception from any key leaves `p` unchanged.
    RenderingProtection decoded;
    decoded.enabled = json::requireBool(j, "enabled");
    decoded.adjustResolution = json::requireBool(j, "adjustResolution");
    decoded.adjustDetail = json::requireBool(j, "adjustDetail");
    decoded.adjustTransitions = json::requireBool(j, "adjustTransitions");
    decoded.adjustFrameRate = json::requireBool(j, "adjustFrameRate");
    p = decoded;
}

} // namespace velorama
