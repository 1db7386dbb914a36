#pragma once

// The 4 × 4 matrices and rotations of the 3-D scene layer, column-major as
// GLSL reads a mat4. Right-handed, +Y up; clip depth 0–1 is not assumed: the
// projection maps to GL's −1…1.

#include "visuals/framework/Float3.h"

#include <array>

namespace velorama {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    // The rotation by `radians` about `axis` (normalised here; a zero axis gives identity).
    static Quaternion fromAxisAngle(Float3 axis, float radians);
    bool operator==(const Quaternion&) const = default;
};

// a * b applies b first, then a.
Quaternion operator*(const Quaternion& a, const Quaternion& b);

struct Matrix4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major

    float& at(int row, int column) { return m[size_t(column * 4 + row)]; }
    float at(int row, int column) const { return m[size_t(column * 4 + row)]; }

    static Matrix4 identity() { return {}; }
    static Matrix4 translation(Float3 t);
    static Matrix4 rotation(const Quaternion& q);
    static Matrix4 scaling(Float3 s);
    // GL clip space, `fieldOfViewDegrees` vertical.
    static Matrix4 perspective(float fieldOfViewDegrees, float aspect, float nearZ, float farZ);
    // The view matrix of an eye at `eye` looking at `target`.
    static Matrix4 lookAt(Float3 eye, Float3 target, Float3 up);
    // The model matrix of an object at `position` whose −Z axis points at `target`.
    static Matrix4 aimed(Float3 position, Float3 target, Float3 up);

    Float3 transformPoint(Float3 p) const;
    bool operator==(const Matrix4&) const = default;
};

Matrix4 operator*(const Matrix4& a, const Matrix4& b);

// translate(t) · rotate(q) · scale(s): the rotation's columns times s.x, s.y,
// s.z, and t as the fourth column.
Matrix4 composeInstanceMatrix(Float3 translation, Float3 scale, const Quaternion& rotation);

} // namespace velorama
