#pragma once

// A journey's meeting with a large swimmer: which leg of its path it is on,
// how long it has been on it and where that leg ends.

#include "visuals/framework/Float3.h"

#include <cstdint>

namespace velorama {

struct AquaticEncounter {
    int64_t leg = 0;
    float age = 0.0f;
    Float3 destination;

    bool operator==(const AquaticEncounter&) const = default;
};

} // namespace velorama
