/*
 * Computes camera poses and resolve weights purely from the arguments, so no state carries from
 * frame to frame. Both poses lay slow sines of different rates over a base placement. Inputs meant
 * for 0–1 are clamped here, while `height` passes through as given.
 */
#include "visuals/worlds/high_fidelity/HighFidelityCameraPose.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {
// One float step below pi: the value every angle here was tuned with.
constexpr float pi = 3.1415925f;
}

HighFidelityCameraPose HighFidelityCameraPose::worldheartOrbit(float time, float scale, float arc)
{
    const float t = std::max(time, 0.0f);
    // The squared sine makes the arc a there-and-back swing: 0 and 1 both give q near 0, and 0.5
    // gives q = 1, taking the base angle from -0.66 to 2.69 radians.
    const float s = std::sin(std::clamp(arc, 0.0f, 1.0f) * pi);
    const float q = s * s;
    const float e = 3.35f * q - 0.66f + 0.12f * std::sin(0.025f * t);
    const float radius = scale <= 0.0f ? 1.95f : 1.95f + 0.12f * std::min(scale, 1.0f);
    HighFidelityCameraPose pose;
    pose.position = {radius * std::sin(e), 0.22f + 0.58f * q + 0.08f * std::sin(0.17f * t), radius * std::cos(e)};
    pose.target = {0.1f * std::sin(e + 0.22f), 0.06f * std::sin(0.13f * t), 0.1f * std::cos(e + 0.22f)};
    pose.roll = 0.035f * std::sin(0.11f * t);
    return pose;
}

HighFidelityCameraPose HighFidelityCameraPose::driftingGlide(float time, float spread, float height)
{
    const float t = std::max(time, 0.0f);
    HighFidelityCameraPose pose;
    pose.position = {0.24f * std::sin(0.19f * t), height + 0.055f * std::sin(0.13f * t),
                     2.9f + 0.45f * std::clamp(spread, 0.0f, 1.0f) + 0.12f * std::cos(0.11f * t)};
    pose.target = {0.1f * std::sin(0.17f * t + 0.4f), 0.025f * std::sin(0.09f * t) - 0.08f, 0.0f};
    pose.roll = 0.018f * std::sin(0.1f * t);
    return pose;
}

std::array<float, 3> highFidelityResolveWeights(bool aboveEconomy, float m, float k)
{
    const float mc = std::clamp(m, 0.0f, 1.0f), kc = std::clamp(k, 0.0f, 1.0f);
    const float base = aboveEconomy ? 0.82f : 0.0f;
    // With m and k both 1 the first weight is 0.82 - 0.66 = 0.16; the floor matters when base is
    // 0, where it stays 0 instead of going negative.
    return {std::max(0.0f, base - 0.3f * mc - 0.36f * kc), 0.07f + 0.16f * mc, 0.14f + 0.18f * kc};
}

} // namespace velorama
