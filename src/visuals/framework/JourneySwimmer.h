#pragma once

// A creature swimming through a musical journey (the whale among them): where
// it is, where it heads, how it banks and strokes and how hard it works.

#include "visuals/framework/Float3.h"

namespace velorama {

struct JourneySwimmer {
    Float3 position;
    Float3 velocity;
    float bank = 0.0f;
    float stroke = 0.0f;
    float effort = 0.0f;

    bool operator==(const JourneySwimmer&) const = default;
};

} // namespace velorama
