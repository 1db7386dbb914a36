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

    static constexpr int filamentCount = 9;
    static constexpr int strandsPerFilament = 5;
    static constexpr int pointsPerStrand = 5;

    // Verlet substeps of at most 8 ms pulling each point toward its rest
    // position under a band-driven wind, with a kick on a rise of the accent,
    // then five passes of length constraints per strand (roots pinned). The
    // first step builds the rest shape. Points are numbered 25·filament +
    // 5·strand + point; displacement is the offset from rest and, in w, the
    // rest height of the strand's tip.
    void step(float deltaTime, float time, Float4 bandLevels, float accent, float drive);

    bool operator==(const RetainedElectricDynamics&) const = default;
};

} // namespace velorama
