/*
 * Turns a stream of frame timings into a level that is subtracted from the chosen detail. Each
 * usable frame drains the hold, then feeds the overload or the recovery total; a full total moves
 * the level one step once the hold has run out, and starts a new hold.
 */
#include "rendering/RenderingDetailProtection.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// A stall (a shader compile, a suspended window) counts as at most this much overload.
constexpr double longestStepSeconds = 0.5;

} // namespace

bool RenderingDetailProtection::recordFrame(double cadenceSeconds, double gpuSeconds, int targetFramesPerSecond)
{
    if (!std::isfinite(cadenceSeconds) || cadenceSeconds <= 0 || targetFramesPerSecond <= 0) return false;
    const int before = level;
    const double period = 1.0 / targetFramesPerSecond;
    const double dt = std::min(cadenceSeconds, longestStepSeconds);
    holdSeconds = std::max(0.0, holdSeconds - dt);

    // At 60 fps the period is 16.7 ms: a cadence above 20.8 ms is missed, and a GPU time below 8.3
    // ms is spare.
    const bool missed = cadenceSeconds > period * 1.25;
    const bool spare = !missed && std::isfinite(gpuSeconds) && gpuSeconds >= 0 && gpuSeconds < period * 0.5;
    if (missed) {
        overloadSeconds += dt;
        recoverySeconds = 0;
    } else {
        // Overload drains as fast as it fills, whereas one frame without spare room restarts the
        // recovery count.
        overloadSeconds = std::max(0.0, overloadSeconds - dt);
        recoverySeconds = spare ? recoverySeconds + dt : 0;
    }

    if (overloadSeconds >= overloadToLowerSeconds && holdSeconds == 0 && level < maximumLevel) {
        ++level;
        overloadSeconds = 0;
        holdSeconds = lowerHoldSeconds;
    } else if (recoverySeconds >= recoveryToRaiseSeconds && holdSeconds == 0 && level > 0) {
        --level;
        recoverySeconds = 0;
        holdSeconds = raiseHoldSeconds;
    }
    return level != before;
}

RenderDetail RenderingDetailProtection::applied(RenderDetail chosen) const
{
    return RenderDetail(std::max(0, int(chosen) - std::clamp(level, 0, maximumLevel)));
}

} // namespace velorama
