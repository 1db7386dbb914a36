/*
 * Evaluates one pulse's ring and sums the rings of all live pulses into a distance table. build()
 * must run before at() or samples() can show the current pulses, and both it and ring() share the
 * same liveness test and radius.
 */
#include "visuals/worlds/PulseRingProfile.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr float ringSharpness = 38.0f;
constexpr float ringCutoff = 12.0f;   // in ring widths
constexpr float oldestRing = 2.5f;

bool isLive(const Float4& timing) { return timing.x >= 0.0f && timing.x <= oldestRing; }
float ringRadius(const Float4& timing) { return timing.x * (0.55f + 0.4f * timing.z); }

} // namespace

float PulseRingProfile::ring(const Float4& timing, float distance)
{
    if (!isLive(timing)) return 0.0f;
    const float d = (distance - ringRadius(timing)) * ringSharpness;
    if (std::abs(d) > ringCutoff) return 0.0f;
    // At age 1 with y = 1 and z = 0 the radius is 0.55, and the peak there is 0.6 / 2 = 0.3.
    return timing.y * (1.0f - timing.x * 0.4f) / ((1.0f + timing.x * timing.x) * (1.0f + d * d));
}

void PulseRingProfile::build(std::span<const PersistentVisualPulse> pulses)
{
    samples_.fill(0.0f);
    for (const PersistentVisualPulse& pulse : pulses) {
        if (!isLive(pulse.timing)) continue;
        // Only the samples within the cutoff of this ring's radius can change.
        const float radius = ringRadius(pulse.timing);
        // Converting a non-finite radius to int below would be undefined, and a non-finite
        // strength would spoil the sums.
        if (!std::isfinite(radius) || !std::isfinite(pulse.timing.y)) continue;
        const float reach = ringCutoff / ringSharpness;
        const int first = std::max(0, int(std::ceil((radius - reach) * samplesPerUnit)));
        const int last = std::min(sampleCount - 1, int(std::floor((radius + reach) * samplesPerUnit)));
        for (int i = first; i <= last; ++i) samples_[size_t(i)] += ring(pulse.timing, float(i) / samplesPerUnit);
    }
}

float PulseRingProfile::at(float distance) const
{
    // Adding 0.5 makes the truncation below round to the nearest sample.
    const float x = std::clamp(distance * samplesPerUnit + 0.5f, 0.0f, float(sampleCount - 1));
    return samples_[size_t(x)];
}

} // namespace velorama
