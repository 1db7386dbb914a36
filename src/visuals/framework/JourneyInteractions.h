#pragma once

// What the journey's lanterns and the whale's trail do between frames: 24
// lanterns with their velocities and a trail of 16 points (w is the point's
// age, -1 while unused).

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"

#include <vector>

namespace velorama {

struct JourneyInteractions {
    static constexpr size_t lanternCount = 24;
    static constexpr size_t trailLength = 16;

    std::vector<Float4> lanterns = std::vector<Float4>(lanternCount);
    std::vector<Float3> velocities = std::vector<Float3>(lanternCount);
    std::vector<Float4> whaleTrail = std::vector<Float4>(trailLength, Float4{0.0f, 0.0f, 0.0f, -1.0f});
    float trailClock = 0.0f;

    bool operator==(const JourneyInteractions&) const = default;
};

} // namespace velorama
