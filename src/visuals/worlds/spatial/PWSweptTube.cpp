/*
 * Sweeps a circle along a polyline to make a tube. tubeFrames gives each path point a unit tangent
 * and a normal carried on from the point before; tubeSurfacePoint blends those frames to place one
 * point of the skin; appendTube hands that function to appendGrid as the surface. The frames are
 * computed first, so a bad path fails before any vertex is appended.
 */
#include "visuals/worlds/spatial/PWSweptTube.h"

#include "visuals/framework/Float3Math.h"
#include "visuals/worlds/spatial/PWGridRule.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <algorithm>
#include <cmath>

namespace velorama::spatial {
namespace {

Float3 xyz(Float4 p) { return {p.x, p.y, p.z}; }
Float4 xyzw(Float3 p) { return {p.x, p.y, p.z, 0.0f}; }
Float3 lerp(Float3 a, Float3 b, float t)
{
    return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z};
}

// Switches axis so that the cross product with t never comes near zero: its length stays above
// about 0.31 for a unit t, even for a vertical path.
Float3 referenceAxis(Float3 t) { return std::fabs(t.y) > 0.95f ? Float3{1, 0, 0} : Float3{0, 1, 0}; }

bool finite(Float3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

} // namespace

TubeFrames tubeFrames(const std::vector<Float4>& points)
{
    const size_t n = points.size();
    if (n < 2) failMesh();
    TubeFrames frames;
    frames.tangents.reserve(n);
    frames.normals.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        // Central difference inside the path, one-sided at its two ends.
        const Float3 from = xyz(points[k == 0 ? 0 : k - 1]);
        const Float3 to = xyz(points[k == 0 ? 1 : std::min(k + 1, n - 1)]);
        const Float3 t = float3::normalized(float3::sub(to, from));
        if (!finite(t)) failMesh();
        frames.tangents.push_back(xyzw(t));
    }
    const Float3 t0 = xyz(frames.tangents[0]);
    Float3 m = float3::normalized(float3::cross(t0, referenceAxis(t0)));
    for (size_t k = 0; k < n; ++k) {
        const Float3 t = xyz(frames.tangents[k]);
        const Float3 projected = float3::sub(m, float3::scale(t, float3::dot(m, t)));
        // Removing the part along the new tangent carries the normal on with little twist. When
        // almost nothing is left, as at a right-angle turn into m, the frame restarts from the
        // reference axis.
        m = float3::dot(projected, projected) <= 1e-7f ? float3::normalized(float3::cross(t, referenceAxis(t)))
                                                       : float3::normalized(projected);
        frames.normals.push_back(xyzw(m));
    }
    return frames;
}

Float4 tubeSurfacePoint(const std::vector<Float4>& points, const std::vector<Float4>& tangents,
                        const std::vector<Float4>& normals, float u, float v, float taper, float radius)
{
    const auto n = int64_t(points.size());
    const float f = v * float(n - 1);
    // The clamp keeps v = 1 in the last segment: with 13 points f is 12, s is 11 and t is 1, so s
    // + 1 stays in range.
    const int64_t s = std::min(n - 2, int64_t(f));
    const float t = f - float(s);
    const Float3 p = lerp(xyz(points[size_t(s)]), xyz(points[size_t(s + 1)]), t);
    const Float3 tangent = float3::normalized(lerp(xyz(tangents[size_t(s)]), xyz(tangents[size_t(s + 1)]), t));
    const Float3 n0 = lerp(xyz(normals[size_t(s)]), xyz(normals[size_t(s + 1)]), t);
    const Float3 normal = float3::normalized(float3::sub(n0, float3::scale(tangent, float3::dot(n0, tangent))));
    const Float3 binormal = float3::cross(normal, tangent);
    // Rounding can make the sine slightly negative at v = 1, and pow would then return NaN.
    const float e = std::pow(std::max(sin(pi * v), 0.0f), 0.35f);
    // Full taper gives 0.15 of the radius at the ends, about 0.71 at v = 0.1 and 1 in the middle.
    const float sigma = (1.0f - taper) + taper * (0.15f + 0.85f * e);
    const float theta = 2.0f * pi * u;
    const float c = cos(theta), sn = sin(theta);
    const float k = radius * sigma;
    return {p.x + k * (normal.x * c + binormal.x * sn), p.y + k * (normal.y * c + binormal.y * sn),
            p.z + k * (normal.z * c + binormal.z * sn), 0.0f};
}

} // namespace velorama::spatial

namespace velorama {

void PWSceneMeshBuilder::appendTube(const std::vector<Float4>& points, float radius, Float3 color, float material,
                                    float normalW, float colorW, float detailZ, float detailW, float taper)
{
    const spatial::TubeFrames frames = spatial::tubeFrames(points);
    // One row per segment puts each ring on a path point.
    const int64_t rows = int64_t(points.size()) - 1;
    spatial::appendGrid(*this, detailed() ? 10 : 7, rows, {color, colorW, material, normalW, detailZ, detailW},
                        [&](float u, float v) -> Float3 {
                            const Float4 p = spatial::tubeSurfacePoint(points, frames.tangents, frames.normals, u,
                                                                       v, taper, radius);
                            return {p.x, p.y, p.z};
                        });
}

} // namespace velorama
