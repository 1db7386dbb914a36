#pragma once

// The charged filaments of a spatial world that outlive its renderer: a
// displacement for each of 225 nodes, and the filament points (current,
// previous and at rest) the world builds once it draws (empty until then).

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"

#include <vector>

namespace velorama {

struct RetainedElectricDynamics {
    static constexpr size_t nodeCount = 225;

    std::vector<Float4> displacement = std::vector<Float4>(nodeCount);
    std::vector<Float3> positions;
    std::vector<Float3> previous;
    std::vector<Float3> rest;
    float lastAccent = 0.0f;

    bool operator==(const RetainedElectricDynamics&) const = default;
};

} // namespace velorama
