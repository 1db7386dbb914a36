#pragma once

// The swaying of a world's plants that outlives its renderer: a displacement
// and a velocity per plant, and the accent the sway last reacted to. Starts
// with 128 plants at rest.

#include "visuals/framework/Float2.h"
#include "visuals/framework/Float4.h"

#include <vector>

namespace velorama {

struct RetainedBotanicalDynamics {
    static constexpr size_t plantCount = 128;

    std::vector<Float4> displacement = std::vector<Float4>(plantCount);
    std::vector<Float2> velocity = std::vector<Float2>(plantCount);
    float previousAccent = 0.0f;

    bool operator==(const RetainedBotanicalDynamics&) const = default;
};

} // namespace velorama
