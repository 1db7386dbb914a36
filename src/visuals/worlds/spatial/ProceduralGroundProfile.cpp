#include "visuals/worlds/spatial/ProceduralGroundProfile.h"

#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <algorithm>
#include <cmath>

namespace velorama::spatial {
namespace {

// The undulation of the land.
float undulation(float x, float z)
{
    const float s = sin(0.057f * x + 0.021f * z);
    const float c = std::fabs(cos(0.045f * z - 0.082f * x));
    return s * s * 12.0f + c * c * c * 8.0f;
}

float smoothstep01(float t) { return t * t * (3.0f - 2.0f * t); }

} // namespace

float proceduralGroundProfile(int64_t style, bool lowered, float x, float z)
{
    // Each shape reads only the terms it needs: the mesh builder evaluates the
    // profile five times a vertex, so the unused exponentials and sines of the
    // general shape would be most of the cost for the flat and delta styles.
    switch (style) {
    case 19: return std::fabs(x) < 7.7f ? -2.4f : -0.55f;
    case 2:
    case 23: return -0.55f;
    case 22: return undulation(x, z) * 0.07f - 1.4f;
    case 11: return undulation(x, z) * 0.055f - 1.3f;
    case 7:
    case 12:
    case 21: return (1.0f - std::exp(-(x * x) / 950.0f)) * undulation(x, z) * 0.1f - 0.8f;
    case 8:
    case 14:
    case 16: return sin(0.21f * x + 0.12f * z) * 0.35f - 2.2f;
    case 9: return undulation(x, z) * 0.28f - 3.0f * std::exp(-(x * x) / 230.0f) - 0.8f;
    case 13: return undulation(x, z) * 0.8f - 6.0f * std::exp(-(x * x) / 95.0f) - 4.0f;
    case 18: return (1.0f - std::exp(-(x * x) / 1400.0f)) * undulation(x, z) * 0.22f - 1.0f;
    case 20: return deltaGroundProfile(x, z);
    default: break;
    }
    const float valley = std::exp(-(x * x) / 95.0f);
    const float h = (1.0f - valley) * undulation(x, z);
    if (style == 1) return h * 0.18f - 1.2f;
    return lowered ? h - 1.7f : h;
}

float deltaGroundProfile(float x, float z)
{
    const bool inTrunk = z <= 120.0f && z >= -10.0f;
    const float wander = 4.0f * sin(0.06f * z);
    // The channels' depth is the largest exp(-d^2); exp rises with its
    // argument, so one exponential of the smallest d^2 gives the same value.
    bool inChannel = false;
    float nearest = 0.0f;
    for (int i = 0; i <= 6; ++i) {
        const int o = i - 3;
        const bool trunk = i == 3;
        const float start = trunk ? -10.0f : float(7 * std::abs(o) + 15);
        if (trunk ? !inTrunk : !(z <= 120.0f && z >= start)) continue;
        const float t = std::clamp((z - start) / (115.0f - start), 0.0f, 1.0f);
        const float s = smoothstep01(t);
        const float width = trunk ? 6.0f * t + 7.0f : 4.2f * t + 2.2f;
        const float centre = wander + float(o) * s * 12.0f;
        const float d = (x - centre) / (0.68f * width);
        nearest = inChannel ? std::min(nearest, d * d) : d * d;
        inChannel = true;
    }
    const float depth = inChannel ? std::exp(-nearest) : 0.0f;
    const float g = undulation(x, z);
    const float fade = std::clamp((z - 105.0f) / 15.0f, 0.0f, 1.0f);
    return (1.0f - fade) * (0.025f * g + 0.55f - 1.2f * depth) - 0.6f * fade;
}

} // namespace velorama::spatial
