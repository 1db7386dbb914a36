/*
 * Eases three levels towards a saturating curve of the music's input and keeps a decaying onset
 * peak, both in exponential steps of dt so that the speed hardly depends on the frame rate.
 */
#include "visuals/worlds/tree/SourcedAudioEnvelope.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

float follow(float current, float level, float dt)
{
    const float c = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.5f);
    // A level of 1 aims at about 0.89 and the cap of 1.5 at about 0.96, so the target stays below
    // 1.
    const float target = 1.0f - std::exp(-2.2f * c);
    const float tau = current < target ? SourcedAudioEnvelope::riseTime : SourcedAudioEnvelope::fallTime;
    return current + (target - current) * (1.0f - std::exp(-dt / tau));
}

} // namespace

void SourcedAudioEnvelope::update(Float4 lane0, Float4 lane1, float dt)
{
    if (!(dt > 0.0f)) {
        return;
    }
    value.x = follow(value.x, lane0.x, dt);
    value.y = follow(value.y, lane0.y, dt);
    value.z = follow(value.z, lane0.z, dt);
    const float peak = std::min(std::max(lane1.x, 0.75f * lane1.y), 1.5f);
    value.w = std::max(std::isnan(peak) ? 0.0f : peak, value.w * std::exp(-dt / peakDecay));
}

} // namespace velorama
