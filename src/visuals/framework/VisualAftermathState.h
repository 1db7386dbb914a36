#pragma once

// The afterglow that follows a journey's climax: where it started and how old
// and strong it is. The storm world also keeps its charge in origin.x.

#include "visuals/framework/Float4.h"

namespace velorama {

struct VisualAftermathState {
    Float4 origin;
    Float4 timing{-1.0f, 0.0f, 0.0f, 0.0f};  // x age in seconds (-1: none), y strength
    float previousProgress = 0.0f;
    float previousImpact = 0.0f;

    bool operator==(const VisualAftermathState&) const = default;
};

} // namespace velorama
