#pragma once

// The scalar functions the procedural scene meshes are built from, in 32-bit
// float with the C library's single-precision sine and cosine, so a reference
// script calling sinf reproduces every position. Pure and thread-safe.

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"

#include <cstdint>
#include <vector>

namespace velorama::spatial {

// The scenes' π, one unit in the last place below the nearest float: every
// angle in the compositions is measured with it.
inline constexpr float pi = 3.1415925f;

float sin(float x);
float cos(float x);

// h(n) = fract(sin(127.1 n + 31.7) · 43758.54), in [0, 1), for whole numbers n.
float proceduralHash(float n);

// One point per i of from...through: (11 cos a, 13 sin a, depth, 0) with
// a = i / 40 · π, the upper half of an ellipse 22 wide and 13 high over 0...40.
std::vector<Float4> archPoints(int64_t from, int64_t through, float depth);

// Point j (0...80) of a solar-filament loop over the sphere of radius 34
// about (0, −32, 70): a half turn of `radius` about (x0, z0) that stands on
// the sphere and rises 0.9 radius + 5 above it; a point beyond the sphere's
// outline rests on the centre's height −32 instead. w is 0.
Float4 solarLoopPoint(float x0, float z0, float radius, int64_t j);

// Point i (0...32) of an electric-bloom stem rising from `base`: up to the
// plant's height 7 + 5 h(plant) at i = 32 while leaning out by `length` along
// `angle` (as t^1.8, t = i / 32), with a small sway set by `phase`; w is 0.
Float4 stemCurvePoint(Float3 base, float angle, float length, float phase, int64_t plant, int64_t i);

} // namespace velorama::spatial
