/*
 * Evaluates a cubic Hermite segment between two neighbouring knots, with tangents measured per
 * knot step, not per unit of x.
 */
#include "model/performance/MonotoneCurve.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {
// Slopes 1 and 3 give 2 × 3 / 4 = 1.5.
float interiorTangent(float before, float at, float after)
{
    const float d0 = at - before;
    const float d1 = after - at;
    // Requiring a positive product also keeps the divisor from being zero.
    return d0 * d1 > 0.0f ? 2.0f * d0 * d1 / (d0 + d1) : 0.0f;
}

float tangent(const std::array<float, 5>& y, int k)
{
    // The end knots have one neighbour, so they take that segment's slope.
    if (k == 0) return y[1] - y[0];
    if (k == 4) return y[4] - y[3];
    return interiorTangent(y[k - 1], y[k], y[k + 1]);
}
} // namespace

float sampleMonotoneCurve(const std::array<float, 5>& y, float x)
{
    float p;
    if (!std::isfinite(x))
        p = 2.0f;
    else if (x <= 0.0f)
        p = 0.0f;
    else
        p = 4.0f * std::min(x, 1.0f);

    // p is finite and within 0…4 here, so the conversion is defined; x = 1
    // stays on the last segment with t = 1.
    const int i = std::min(static_cast<int>(p), 3);
    // x = 0.6 gives p = 2.4, segment 2 and t = 0.4.
    const float t = p - static_cast<float>(i);
    const float t2 = t * t;
    const float t3 = t2 * t;

    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    return h00 * y[i] + h10 * tangent(y, i) + h01 * y[i + 1] + h11 * tangent(y, i + 1);
}

} // namespace velorama
