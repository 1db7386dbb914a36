#pragma once

// The scalar functions the procedural scene meshes are built from, in 32-bit
// float with the C library's single-precision sine and cosine, so a reference
// script calling sinf reproduces every position. Pure and thread-safe.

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

} // namespace velorama::spatial
