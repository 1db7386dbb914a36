#pragma once

// What the journey's lanterns and the whale's trail do between frames: 24
// lanterns with their velocities and a trail of 16 points (w is the point's
// age, -1 while unused).
//
// Lanterns are damped springs about their rest places, pushed by the music and
// integrated in substeps of at most 8 ms; the trail drops a point behind the
// whale every 0.24 s, newest first.

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float2.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/JourneySwimmer.h"

#include <cstddef>
#include <vector>

namespace velorama {

struct JourneyInteractions {
    static constexpr size_t lanternCount = 24;
    static constexpr size_t trailLength = 16;

    std::vector<Float4> lanterns = std::vector<Float4>(lanternCount);
    std::vector<Float3> velocities = std::vector<Float3>(lanternCount);
    std::vector<Float4> whaleTrail = std::vector<Float4>(trailLength, Float4{0.0f, 0.0f, 0.0f, -1.0f});
    float trailClock = 0.0f;

    // `time` is the journey's motion time, `bands` its first two smoothed band
    // levels; `lift` raises and swings the lanterns, `motionScale` scales all
    // they are pushed by.
    void advance(const JourneySwimmer& whale, bool lanternsEnabled, bool trailEnabled, float deltaTime, float time,
                 Float2 bands, float lift, float motionScale);

    bool operator==(const JourneyInteractions&) const = default;
};

} // namespace velorama
