#pragma once

// A journey's meeting with a large swimmer: which leg of its path it is on,
// how long it has been on it and where that leg ends. The whale tours eight
// waypoints, each lap shifted a little, and keeps clear of the camera's path.

#include "visuals/framework/Float3.h"
#include "visuals/framework/JourneySwimmer.h"

#include <cstdint>

namespace velorama {

struct AquaticEncounter {
    int64_t leg = 0;
    float age = 0.0f;
    Float3 destination;

    // Moves on to the next waypoint when the whale is within 3 units of this
    // one or after 19 s on the leg, then steers the whale toward it.
    void advance(JourneySwimmer& whale, float bandLevel, float excitement, float deltaTime);

    bool operator==(const AquaticEncounter&) const = default;
};

} // namespace velorama
