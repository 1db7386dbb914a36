/*
 * Evaluates small stateless formulas that turn music and parameter values into motion values. The
 * caller passes in and stores whatever lasts between steps, such as the snow state. Out-of-range
 * inputs are mostly clamped first, often with comparisons written so that a NaN lands on the low
 * branch.
 */
#include "visuals/framework/VisualMotionFunctions.h"

#include "visuals/framework/VisualMotionWorld.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <algorithm>
#include <cmath>

namespace velorama {

float visualSystemSeed(const VisualSystemID& id) { return visualWorldFloatSeed(visualWorldSeed(id)); }

float visualTopologyTarget(const VisualSystemID& id, float x)
{
    const VisualMotionWorld world = VisualMotionWorld::resolve(id);
    const float t = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    return world.topologyLow + t * (world.topologyHigh - world.topologyLow);
}

float ambientLiveliness(float x, float ambientMotion)
{
    const float m = ambientMotion > 0.0f ? std::min(ambientMotion, 1.0f) : 0.0f;
    const float b = m * 0.016f + 0.004f;
    const float level = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    // With ambientMotion 0.5 the floor b is 0.012; x = 0.4 gives 0.4 · 1.55 = 0.62, so the result
    // is about 0.625.
    return b + (1.0f - b) * std::min(level * 1.55f, 1.0f);
}

WinterSnow advanceWinterSnow(WinterSnow current, float snowfall, float moonlight, float activity, float energy,
                             float highs, float arcBuild, float deltaTime)
{
    // The four weights add up to 1.18, so loud passages can pass 1 and need the clamp.
    const float target =
        std::clamp(moonlight * (0.38f * activity + 0.3f * energy + 0.18f * highs + 0.32f * arcBuild), 0.0f, 1.0f);
    const float tau = current.moonHeat < target ? 2.8f : 8.5f;
    const float t = std::max(deltaTime, 0.0f);
    // The exponential step never overshoots the target, however long the frame.
    const float heat = current.moonHeat + (target - current.moonHeat) * (1.0f - std::exp(-t / tau));

    const float fall = (0.0125f * snowfall + 0.0045f) *
                       (0.12f * std::clamp(energy, 0.0f, 1.5f) + 0.3f * std::clamp(activity, 0.0f, 1.0f) + 0.48f);
    // Melting uses the heat just updated and ramps from nothing at 0.3 to its full rate at 1.
    const float melt = (0.016f * moonlight + 0.006f) * std::max(heat - 0.3f, 0.0f) / 0.7f;
    const float snowpack = std::clamp(current.snowpack + t * (fall - melt), 0.0f, 1.0f);
    return {snowpack, heat};
}

float photonicDepthKick(float a, float b)
{
    float c = std::max(a, b);
    if (!(c > 0.0f)) return 0.0f;
    c = std::min(c, 1.5f);
    if (c < 0.3f) return 0.0f;
    // A hit of 0.7 gives r = 0.5 and a kick of 0.185; from 1.1 upward the kick stays at 0.32.
    const float r = (c - 0.3f) / 0.8f;
    return std::min(0.05f + 0.27f * std::min(r, 1.0f), 0.32f);
}

float tidalDayPeriod(float d)
{
    if (!(d > 0.0f)) return 240.0f;
    constexpr float standard = 0.58f;
    if (d <= standard) return 240.0f - 150.0f * d;
    constexpr float atStandard = 240.0f - 150.0f * standard;
    const float above = (std::min(d, 1.0f) - standard) / (1.0f - standard);
    // Halfway up, at d = 0.79, this gives the geometric mean of 153 and 12, about 43 s.
    return atStandard * std::pow(12.0f / atStandard, above);
}

} // namespace velorama
