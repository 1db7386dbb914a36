/*
 * Converts the saved rendering record to a JSON object with four named members and back.
 */
#include "output/SavedRendering.h"

namespace velorama {

void to_json(Json& j, const SavedRendering& s)
{
    j = Json::object();
    j["profile"] = s.profile;
    j["scene"] = s.scene;
    j["frameRate"] = s.frameRate;
    j["protection"] = s.protection;
}

void from_json(const Json& j, SavedRendering& s)
{
    if (!j.is_object()) throw DecodingError("saved rendering: not an object");
    SavedRendering decoded;
    decoded.profile = json::requireMember(j, "profile").get<RenderingProfile>();
    decoded.scene = json::requireMember(j, "scene").get<RenderSceneSettings>();
    decoded.frameRate = json::requireMember(j, "frameRate").get<RenderingFrameRate>();
    decoded.protection = json::requireMember(j, "protection").get<RenderingProtection>();
    // Assigned only after all the members have been read, so an exception part-way leaves the
    // caller's record unchanged.
    s = decoded;
}

} // namespace velorama
