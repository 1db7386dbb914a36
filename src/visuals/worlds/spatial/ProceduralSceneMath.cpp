#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <cmath>

namespace velorama::spatial {

// Out of line, so the compiler cannot fold a constant argument with its own
// correctly rounded sine while the same call at run time takes the library's.
float sin(float x) { return ::sinf(x); }
float cos(float x) { return ::cosf(x); }

float proceduralHash(float n)
{
    const float v = sin(n * 127.1f + 31.7f) * 43758.54f;
    return v - std::floor(v);
}

std::vector<Float4> archPoints(int64_t from, int64_t through, float depth)
{
    std::vector<Float4> points;
    if (through < from) return points;
    points.reserve(size_t(through - from) + 1);
    for (int64_t i = from; i <= through; ++i) {
        const float a = float(i) / 40.0f * pi;
        points.push_back({11.0f * cos(a), 13.0f * sin(a), depth, 0.0f});
    }
    return points;
}

} // namespace velorama::spatial
