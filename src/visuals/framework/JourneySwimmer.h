#pragma once

// A creature swimming through a musical journey (the whale among them): where
// it is, where it heads, how it banks and strokes and how hard it works.
// Steering turns the heading toward a target at a bounded rate and eases the
// speed, so a school never snaps round; every step is held to 1/15 s.

#include "visuals/framework/Float3.h"

namespace velorama {

struct JourneySwimmer {
    Float3 position;
    Float3 velocity;
    float bank = 0.0f;
    float stroke = 0.0f;
    float effort = 0.0f;

    // Turns toward `target` by at most `turnRate` radians per second and eases
    // toward `speed` units per second; never slower than 0.1.
    void steer(Float3 target, float speed, float deltaTime, float turnRate);

    bool operator==(const JourneySwimmer&) const = default;
};

} // namespace velorama
