/*
 * Raises four drive values on cues and lets them fall linearly between cues, with the rates and
 * floors taken from the caller's tuning.
 */
#include "visuals/worlds/VisualCueDrives.h"

#include <algorithm>

namespace velorama {

void VisualCueDrives::applyCue(PerformanceArcState cue, const Tuning& tuning)
{
    switch (cue) {
    case PerformanceArcState::preDrop:
        build = 1.0f;
        breakdown = 0.0f;
        break;
    // The impact cue raises the peak drive; the peak cue clears it and raises breakdown instead.
    case PerformanceArcState::impact:
        drop = 1.0f;
        build = tuning.impactBuild;
        breakdown = 0.0f;
        peak = 1.0f;
        break;
    case PerformanceArcState::peak:
        build = 0.0f;
        breakdown = 1.0f;
        peak = 0.0f;
        break;
    case PerformanceArcState::release: drop = std::max(drop, tuning.releaseDropFloor); break;
    case PerformanceArcState::calm:
    case PerformanceArcState::groove:
    case PerformanceArcState::lift:
    case PerformanceArcState::build: break;
    }
}

void VisualCueDrives::decay(float dt, const Tuning& tuning)
{
    // With a rate of 0.5 and a step of 0.1 s, a drive of 1 falls to 0.95; a step that overshoots
    // stops at 0.
    drop = std::max(0.0f, drop - tuning.dropDecay * dt);
    build = std::max(0.0f, build - tuning.buildDecay * dt);
    breakdown = std::max(0.0f, breakdown - tuning.breakdownDecay * dt);
    peak = std::max(0.0f, peak - tuning.peakDecay * dt);
}

} // namespace velorama
