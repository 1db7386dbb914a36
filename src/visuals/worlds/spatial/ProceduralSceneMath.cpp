/*
 * Evaluates the closed-form curves and the hash that place points of the procedural scenes. Each
 * function works from its arguments alone, and the trigonometry goes through the two wrappers
 * defined first.
 */
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <algorithm>
#include <cmath>

namespace velorama::spatial {

// Out of line, so the compiler cannot fold a constant argument with its own
// correctly rounded sine while the same call at run time takes the library's.
float sin(float x) { return ::sinf(x); }
float cos(float x) { return ::cosf(x); }

float proceduralHash(float n)
{
    const float v = sin(n * 127.1f + 31.7f) * 43758.54f;
    // floor, unlike truncation, keeps a negative product in range: −2.25 gives −2.25 + 3 = 0.75.
    return v - std::floor(v);
}

std::vector<Float4> archPoints(int64_t from, int64_t through, float depth)
{
    std::vector<Float4> points;
    // An inverted range has to leave before the reserve, where a negative difference would turn
    // into a huge size_t.
    if (through < from) return points;
    points.reserve(size_t(through - from) + 1);
    for (int64_t i = from; i <= through; ++i) {
        const float a = float(i) / 40.0f * pi;
        points.push_back({11.0f * cos(a), 13.0f * sin(a), depth, 0.0f});
    }
    return points;
}

Float4 solarLoopPoint(float x0, float z0, float radius, int64_t j)
{
    const float a = float(j) / 80.0f * pi;
    const float x = x0 + radius * cos(a);
    const float z = z0 + 2.0f * sin(2.0f * a);
    const float dz = z - 70.0f;
    // Beyond the outline the clamp stops a negative root: x = 40 gives at most 1156 − 1600, so
    // rise is 0.
    const float rise = std::sqrt(std::max(0.0f, 1156.0f - x * x - dz * dz));
    return {x, (0.9f * radius + 5.0f) * sin(a) + rise - 32.0f, z, 0.0f};
}

Float4 stemCurvePoint(Float3 base, float angle, float length, float phase, int64_t plant, int64_t i)
{
    const float t = float(i) * (1.0f / 32.0f);
    const float f = std::pow(t, 1.8f);
    return {base.x + length * f * cos(angle) + 0.3f * t * sin(phase + 14.0f * t),
            base.y + t * (7.0f + 5.0f * proceduralHash(float(plant))),
            base.z + length * f * sin(angle) + 0.3f * t * sin(11.0f * t), 0.0f};
}

} // namespace velorama::spatial
