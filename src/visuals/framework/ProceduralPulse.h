#pragma once

// One pulse of a procedural world's own ring: how old and strong it is, and
// where it started. Idle while timing.x is negative.

#include "visuals/framework/Float4.h"

namespace velorama {

struct ProceduralPulse {
    Float4 timing{-1.0f, 0.0f, 0.0f, 0.0f};
    Float4 origin;

    bool operator==(const ProceduralPulse&) const = default;
};

} // namespace velorama
