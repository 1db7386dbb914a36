#pragma once

namespace velorama {

// The reactive scenes of the 2-D scene layer. A world that no GPU backend draws
// is played by the output's 2-D backend as one of these.
enum class ReactiveSceneKind {
    geometry,
    laserCathedral,
    particleUniverse,
};

} // namespace velorama
