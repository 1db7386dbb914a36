#pragma once

#include "platform/JsonCoding.h"

namespace velorama {

// The user's performance protection: whether it is on, and what it may adjust.
// All five keys are required in JSON. The output starts with the protection off
// and every adjustment allowed.
struct RenderingProtection {
    bool enabled = false;
    bool adjustResolution = true;
    bool adjustDetail = true;
    bool adjustTransitions = true;
    bool adjustFrameRate = true;

    bool operator==(const RenderingProtection&) const = default;
};

void to_json(Json& j, const RenderingProtection& protection);
void from_json(const Json& j, RenderingProtection& protection);

} // namespace velorama
