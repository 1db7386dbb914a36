#pragma once

// How a persistent flow field is solved. `legacy` runs the update pass alone,
// once per rendered frame; every other profile runs the projected solver
// (update, vorticity confinement, divergence, pressure, projection) at a fixed
// 30 steps per second. Each profile has a vector of four parameters: x is its
// code (5 and 6 are not used), y the weight of each pressure relaxation, z the
// strength of the vorticity confinement and w the friction at the field's
// edges; the whole vector goes to the vorticity and projection passes.

#include "visuals/framework/Float4.h"

#include <array>

namespace velorama {

enum class FlowFieldProfile {
    legacy, charge, wake, gravity, storm, cathedral, glass, mercury, neural, stellar,
    fault, loom, lava, ocean, reservoir, monsoonWater, floodedPassage, planetaryOcean,
};

inline constexpr std::array<FlowFieldProfile, 18> allFlowFieldProfiles = {
    FlowFieldProfile::legacy,    FlowFieldProfile::charge,         FlowFieldProfile::wake,
    FlowFieldProfile::gravity,   FlowFieldProfile::storm,          FlowFieldProfile::cathedral,
    FlowFieldProfile::glass,     FlowFieldProfile::mercury,        FlowFieldProfile::neural,
    FlowFieldProfile::stellar,   FlowFieldProfile::fault,          FlowFieldProfile::loom,
    FlowFieldProfile::lava,      FlowFieldProfile::ocean,          FlowFieldProfile::reservoir,
    FlowFieldProfile::monsoonWater, FlowFieldProfile::floodedPassage, FlowFieldProfile::planetaryOcean,
};

Float4 flowFieldSolverParameters(FlowFieldProfile profile);

} // namespace velorama
