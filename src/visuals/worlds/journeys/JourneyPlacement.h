#pragma once

// How the journey layouts place one instance: a rotation built from turns
// about the axes (multiplied left to right), a scale per model axis and a
// position, packed into the instance's column-major transform. Shared by the
// layout rules of every journey; all arithmetic is 32-bit float.

#include "rendering/NewJourneyInstance.h"

#include <array>
#include <cmath>

namespace velorama::journey {

inline constexpr float layoutPi = 3.14159265f;
inline constexpr float layoutDegrees = layoutPi / 180.0f;

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// The Hamilton product a x b: b's turn first, then a's.
inline Quaternion operator*(Quaternion a, Quaternion b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A turn of `angle` radians about the unit axis (ax, ay, az).
inline Quaternion about(float ax, float ay, float az, float angle)
{
    const float s = std::sin(0.5f * angle);
    return {ax * s, ay * s, az * s, std::cos(0.5f * angle)};
}

// Yaw about y, then pitch about x, then roll about z: the product yaw x pitch x roll.
inline Quaternion rotation(float yaw, float pitch = 0.0f, float roll = 0.0f)
{
    return about(0, 1, 0, yaw) * about(1, 0, 0, pitch) * about(0, 0, 1, roll);
}

struct Scale {
    float x, y, z;
    Scale(float all) : x(all), y(all), z(all) {}
    Scale(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

inline Instance place(float px, float py, float pz, Quaternion q, Scale scale, std::array<float, 4> color,
                      std::array<float, 4> animation)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Instance i;
    i.transform = {(1 - 2 * (y * y + z * z)) * scale.x, 2 * (x * y + z * w) * scale.x, 2 * (x * z - y * w) * scale.x, 0,
                   2 * (x * y - z * w) * scale.y, (1 - 2 * (x * x + z * z)) * scale.y, 2 * (y * z + x * w) * scale.y, 0,
                   2 * (x * z + y * w) * scale.z, 2 * (y * z - x * w) * scale.z, (1 - 2 * (x * x + y * y)) * scale.z, 0,
                   px, py, pz, 1};
    i.color = color;
    i.animation = animation;
    return i;
}

// +a for odd indices, -a for even ones.
inline float side(int index, float a) { return index % 2 == 1 ? a : -a; }

inline constexpr std::array<float, 4> white{1, 1, 1, 1};

} // namespace velorama::journey
