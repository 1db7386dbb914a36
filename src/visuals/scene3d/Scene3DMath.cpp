/*
 * Supplies the quaternion and 4×4 matrix arithmetic that places objects and cameras. Matrices act
 * on column vectors with the translation in column 3, so the right-hand factor of a product
 * applies first. Most builders write only some entries and rely on a default-constructed Matrix4
 * being the identity for the rest.
 */
#include "visuals/scene3d/Scene3DMath.h"

#include "visuals/framework/Float3Math.h"

#include <cmath>
#include <numbers>

namespace velorama {

using namespace float3;

namespace {

// A vector too short to give a reliable direction, or one whose length is NaN, yields the
// fallback, which is returned as given.
Float3 normalizedOr(Float3 v, Float3 fallback)
{
    const float length = std::sqrt(lengthSquared(v));
    return length > 1e-12f ? scale(v, 1.0f / length) : fallback;
}

} // namespace

Quaternion Quaternion::fromAxisAngle(Float3 axis, float radians)
{
    const float length = std::sqrt(lengthSquared(axis));
    if (!(length > 0.0f)) {
        // A zero axis names no direction, so the default quaternion is returned instead of
        // dividing by zero.
        return {};
    }
    // Dividing by the length here normalizes the axis in the same step: axis (0, 0, 2) turned by
    // pi gives s = 0.5, hence z = 1 and w about 0.
    const float s = std::sin(0.5f * radians) / length;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * radians)};
}

// The Hamilton product, whose order matters: the result turns by b first, then by a.
Quaternion operator*(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Matrix4 Matrix4::translation(Float3 t)
{
    Matrix4 r;
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
}

// Expects a unit quaternion; with another length the result is no longer a pure rotation.
Matrix4 Matrix4::rotation(const Quaternion& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 r;
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - z * w);
    r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w);
    r.at(2, 1) = 2 * (y * z + x * w);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
}

Matrix4 Matrix4::scaling(Float3 s)
{
    Matrix4 r;
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
}

Matrix4 Matrix4::perspective(float fieldOfViewDegrees, float aspect, float nearZ, float farZ)
{
    // The cotangent of half the vertical angle: 90 degrees gives f = 1, and a narrower view gives
    // a larger f.
    const float f = 1.0f / std::tan(0.5f * fieldOfViewDegrees * std::numbers::pi_v<float> / 180.0f);
    Matrix4 r;
    r.m.fill(0.0f);
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    // After the divide by w = -z, depth runs from -1 at nearZ to 1 at farZ. Near 1 and far 3 give
    // the entries -2 and -3: z = -1 yields -1 / 1 = -1, and z = -3 yields 3 / 3 = 1.
    r.at(2, 2) = (farZ + nearZ) / (nearZ - farZ);
    r.at(2, 3) = 2.0f * farZ * nearZ / (nearZ - farZ);
    r.at(3, 2) = -1.0f;
    return r;
}

Matrix4 Matrix4::aimed(Float3 position, Float3 target, Float3 up)
{
    const Float3 forward = normalizedOr(sub(target, position), {0, 0, -1});
    Float3 right = cross(forward, up);
    // An up along the view direction leaves no sideways vector, so the z axis stands in; if the
    // view runs along z as well, the next step falls back to +x.
    if (lengthSquared(right) < 1e-12f) {
        right = cross(forward, Float3{0, 0, 1});
    }
    right = normalizedOr(right, {1, 0, 0});
    const Float3 trueUp = cross(right, forward);
    Matrix4 r;
    r.at(0, 0) = right.x, r.at(1, 0) = right.y, r.at(2, 0) = right.z;
    r.at(0, 1) = trueUp.x, r.at(1, 1) = trueUp.y, r.at(2, 1) = trueUp.z;
    // The pose looks down its own negative z, which the projection expects, so column 2 is the
    // negated forward.
    r.at(0, 2) = -forward.x, r.at(1, 2) = -forward.y, r.at(2, 2) = -forward.z;
    r.at(0, 3) = position.x, r.at(1, 3) = position.y, r.at(2, 3) = position.z;
    return r;
}

Matrix4 Matrix4::lookAt(Float3 eye, Float3 target, Float3 up)
{
    const Matrix4 pose = aimed(eye, target, up);
    // The inverse of a rigid pose: the transposed rotation and the rotated-back translation.
    Matrix4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.at(i, j) = pose.at(j, i);
        }
    }
    // Reads the rotation rows filled above, so it must follow them; the result carries the eye to
    // the origin.
    for (int i = 0; i < 3; ++i) {
        r.at(i, 3) = -(r.at(i, 0) * eye.x + r.at(i, 1) * eye.y + r.at(i, 2) * eye.z);
    }
    return r;
}

Float3 Matrix4::transformPoint(Float3 p) const
{
    const float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    const float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
    const float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
    const float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
    // With w = 0 there is no finite point to divide out, so the coordinates return undivided; w =
    // 1 needs no divide.
    return w != 0.0f && w != 1.0f ? Float3{x / w, y / w, z / w} : Float3{x, y, z};
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.at(row, k) * b.at(k, column);
            }
            r.at(row, column) = sum;
        }
    }
    return r;
}

// Equals translation · rotation · scaling without the two full products, because a scaling on the
// right just multiplies column j by s[j].
Matrix4 composeInstanceMatrix(Float3 translation, Float3 scale, const Quaternion& rotation)
{
    Matrix4 r = Matrix4::rotation(rotation);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            r.at(row, column) *= s[column];
        }
    }
    r.at(0, 3) = translation.x;
    r.at(1, 3) = translation.y;
    r.at(2, 3) = translation.z;
    return r;
}

} // namespace velorama
