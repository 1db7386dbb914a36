/*
 * Repeats on the CPU the camera and key light the shaders use, so that scenery which cannot show
 * is dropped before it is drawn. A caller turns an instance into a sphere with instanceCentre and
 * instanceRadius, then asks maySee, against the eye fixed when the JourneyView was made, or
 * mayCastIntoKeyMap, against the light's square. The constants and light directions must stay in
 * step with the shaders, or visible instances would vanish. Values that are not finite keep the
 * instance.
 */
#include "visuals/worlds/journeys/JourneyVisibility.h"

#include <algorithm>
#include <cmath>

namespace velorama::journey {

namespace {

// As new_journey_common.glsl places the camera and projects.
constexpr float eyeX = 0.0f, eyeY = 2.2f, eyeZ = -6.0f;
constexpr float focal = cameraFocalLength;
constexpr float nearPlane = 0.1f;
constexpr float farPlane = 420.0f;
constexpr float pitch = 0.07f;
// What the CPU's sines and the shader's may differ by, and then some.
constexpr float slack = 0.05f;

using Vec3 = std::array<float, 3>;

// A zero vector would give NaN, so callers pass only vectors with some length.
Vec3 normalized(Vec3 v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// journeyLightDirection for the render styles that lay a key-light map, and its default.
Vec3 keyLightDirection(int style)
{
    if (style == 4 || style == 9 || style == 13) return normalized({-0.44f, 0.48f, 0.9f});
    if (style == 8 || style == 15) return normalized({0.15f, 1.0f, 0.2f});
    if (style == 12) return normalized({0.35f, 0.8f, 0.5f});
    if (style == 0) return normalized({0.25f, 0.22f, 1.0f});
    if (style == 1) return normalized({0.1f, 1.0f, 0.3f});
    if (style == 5) return normalized({0.2f, 0.9f, -0.3f});
    if (style == 6) return normalized({0.5f, 0.45f, 0.75f});
    if (style == 7) return normalized({-0.5f, 0.55f, 0.65f});
    if (style == 14) return normalized({0.1f, 0.12f, 1.0f});
    return normalized({-0.4f, 0.7f, 0.5f});
}

} // namespace

JourneyView::JourneyView(float aspect, float time, float impact, float musicalMotion, Float4 bands)
{
    // journeySway and journeyCameraOffset.
    const float sway = std::max(musicalMotion, 0.0f) * (0.4f + 0.6f * std::min(std::max(bands.y, 0.0f), 1.5f));
    // The band factor lies between 0.4 and 1.3, so with musicalMotion at 1 the eye strays at most
    // 0.35 + 1.3 = 1.65 sideways. It never moves along z.
    eye_ = {eyeX + 0.35f * std::sin(0.21f * time) + sway * std::sin(0.9f * time + 1.2f),
            eyeY + 0.18f * std::sin(0.33f * time) + 0.08f * impact + 0.5f * sway * std::cos(1.3f * time), eyeZ};
    // At 16:9 this is about 0.82, so at depth 10 the view reaches some 12.3 units to each side.
    sideScale_ = focal / std::max(aspect, 0.1f);
}

bool JourneyView::maySee(const Vec3& centre, float radius) const
{
    if (!std::isfinite(radius)) return true;
    const float r = radius + slack;
    const float x = centre[0] - eye_[0], y0 = centre[1] - eye_[1], z0 = centre[2] - eye_[2];
    // Turns the offset into the camera's own axes, the up and forward that skyView hands out; the
    // two must use the same pitch.
    const float y = y0 * std::cos(pitch) + z0 * std::sin(pitch);
    const float z = -y0 * std::sin(pitch) + z0 * std::cos(pitch);
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) return true;
    if (nearPlane - z > r || z - farPlane > r) return false;
    // The side planes |x s| = z and |y f| = z, as distances.
    const float side = std::sqrt(sideScale_ * sideScale_ + 1.0f);
    // Dividing by the length of the plane's normal makes this a true distance, comparable with r.
    // At aspect 1, x = 10 and z = 5 give (14.5 - 5) / 1.76 = 5.4, so a sphere of radius 5 is
    // dropped. The absolute value tests both sides at once.
    if ((std::abs(x) * sideScale_ - z) / side > r) return false;
    const float vertical = std::sqrt(focal * focal + 1.0f);
    if ((std::abs(y) * focal - z) / vertical > r) return false;
    return true;
}

VolumetricSkyField::View skyView(float aspect)
{
    // journeyRay: (ndc.x · aspect / focal, ndc.y / focal, 1) turned down by the pitch.
    VolumetricSkyField::View view;
    view.forward = {0.0f, -std::sin(pitch), std::cos(pitch), 0.0f};
    view.right = {1.0f, 0.0f, 0.0f, 0.0f};
    view.up = {0.0f, std::cos(pitch), std::sin(pitch), 0.0f};
    // The slope of the ray through the top edge, 1 / 1.45 or about 0.69.
    view.tanHalfHeight = 1.0f / focal;
    view.aspect = std::max(aspect, 0.1f);
    return view;
}

Vec3 instanceCentre(const Instance& instance)
{
    return {instance.transform[12], instance.transform[13], instance.transform[14]};
}

float instanceRadius(const Instance& instance, float radius)
{
    const auto& t = instance.transform;
    float largest = 0.0f;
    for (int column = 0; column < 3; ++column) {
        const float* c = t.data() + 4 * column;
        // Compares squared column lengths and leaves the one root to the end. For a turn times a
        // scale, as place builds, a column's length is that axis's scale: scales 1, 3 and 2 with
        // radius 2 give 6.
        largest = std::max(largest, c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
    return std::sqrt(largest) * radius;   // not finite keeps the instance
}

// The style is the shaders' code, not the catalogue position: positions 10 to 13 come in as 12 to
// 15, and a bare position would pick another journey's light.
bool mayCastIntoKeyMap(int style, const Vec3& centre, float radius)
{
    if (!std::isfinite(radius)) return true;
    // journeyShadowCoordinates: 90 units across about (0, 0, 40), seen along the light.
    const Vec3 f = [&] {
        const Vec3 l = keyLightDirection(style);
        return Vec3{-l[0], -l[1], -l[2]};
    }();
    // A light straight overhead would make this cross product zero and the axes NaN, and every
    // caster would be kept. Each direction listed above has a horizontal part.
    const Vec3 right = normalized(cross({0.0f, 1.0f, 0.0f}, f));
    const Vec3 up = cross(f, right);
    const Vec3 rel{centre[0], centre[1], centre[2] - 40.0f};
    const float a = dot(rel, right), b = dot(rel, up);
    if (!(std::isfinite(a) && std::isfinite(b))) return true;
    // Half the 90 units plus the sphere: a caster of radius 2 counts up to 47.05 from the middle
    // along either axis.
    const float reach = 45.0f + radius + slack;
    return std::abs(a) <= reach && std::abs(b) <= reach;
}

} // namespace velorama::journey
