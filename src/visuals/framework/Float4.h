#pragma once

// Four 32-bit floats laid out as a GLSL vec4 (16-byte aligned), the unit of the
// worlds' uniform blocks, and its unsigned-integer twin (a GLSL uvec4). Only
// the handful of component-wise operations the uniform builders need; shaders
// do the real vector maths.

#include "model/audio/MusicalDynamicsSnapshot.h"

#include <cstdint>

namespace velorama {

struct alignas(16) Float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Float4() = default;
    constexpr Float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr explicit Float4(float all) : x(all), y(all), z(all), w(all) {}
    constexpr explicit Float4(const MusicalDynamicsSnapshot::Lanes& lanes)
        : x(lanes.x), y(lanes.y), z(lanes.z), w(lanes.w)
    {
    }

    bool operator==(const Float4&) const = default;

    friend constexpr Float4 operator*(Float4 a, Float4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
    friend constexpr Float4 operator*(Float4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
};

static_assert(sizeof(Float4) == 16);

struct alignas(16) UInt4 {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t w = 0;

    bool operator==(const UInt4&) const = default;
};

static_assert(sizeof(UInt4) == 16);

// Component-wise larger value.
constexpr Float4 componentMax(Float4 a, Float4 b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
}

} // namespace velorama
