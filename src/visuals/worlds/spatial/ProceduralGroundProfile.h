#pragma once

// The analytic ground of the procedural worlds: the height y of a style's
// ground at (x, z), x across and z into the scene. The ground generator lays
// its grid over it and the camera keeps above it. Pure, allocation-free and
// safe on any thread; 32-bit float throughout.

#include <cstdint>

namespace velorama::spatial {

// Land rising away from the valley at x = 0; `lowered` sinks it 1.7 below
// the water for the styles that keep the shared base height.
float proceduralGroundProfile(int64_t style, bool lowered, float x, float z);

// Style 20's ground: seven channels fanning out from one trunk, flat −0.6
// from z = 120 on.
float deltaGroundProfile(float x, float z);

} // namespace velorama::spatial
