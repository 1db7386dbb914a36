#pragma once

// The hash and trigonometry the procedural and point worlds share with their
// shaders and with reference scripts: h(n) = fract(sin(n·127.1 + 31.7)·43758.54)
// in 32-bit floats. sin and cos are taken in double and rounded once to float,
// which is the correctly rounded 32-bit result on every machine; the hash
// multiplies any last-bit difference of sin by 43758, so a libm's own float
// sin would make layouts differ between machines.

#include <cmath>

namespace velorama {

inline float exactSin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float exactCos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

inline float proceduralHash(float n)
{
    const float v = exactSin(n * 127.1f + 31.7f) * 43758.54f;
    return v - std::floor(v);
}

} // namespace velorama
