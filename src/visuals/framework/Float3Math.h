#pragma once

// The few vector operations the creature simulations need, in 32-bit float.
// Kept in their own namespace so files with local helpers of the same name
// do not collide.

#include "visuals/framework/Float3.h"

#include <cmath>

namespace velorama::float3 {

inline Float3 add(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 sub(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 scale(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float lengthSquared(Float3 a) { return dot(a, a); }
inline Float3 cross(Float3 a, Float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Float3 normalized(Float3 a) { return scale(a, 1.0f / std::sqrt(lengthSquared(a))); }

} // namespace velorama::float3
