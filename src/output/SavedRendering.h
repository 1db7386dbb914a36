#pragma once

// The output's persisted rendering profile record, stored as UTF-8 JSON under
// "renderingProfiles.v1". All four keys are required when decoding: a record
// missing any of them, or holding one the types cannot read, is not used at all.

#include "model/performance/RenderSceneSettings.h"
#include "platform/JsonCoding.h"
#include "rendering/RenderingProtection.h"
#include "rendering/RenderingSettingsEnums.h"

namespace velorama {

struct SavedRendering {
    static constexpr std::string_view defaultsKey = "renderingProfiles.v1";

    RenderingProfile profile = RenderingProfile::automatic;
    RenderSceneSettings scene;
    RenderingFrameRate frameRate = RenderingFrameRate::automatic;
    RenderingProtection protection;

    bool operator==(const SavedRendering&) const = default;
};

void to_json(Json& j, const SavedRendering& saved);
void from_json(const Json& j, SavedRendering& saved);

} // namespace velorama
