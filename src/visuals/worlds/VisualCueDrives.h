#pragma once

// The four arc drives a world's uniform block carries (drop, build, breakdown,
// peak): raised by the performance arc's cues and decaying linearly between
// them. Worlds share the rules and differ only in their numbers.

#include "model/audio/PerformanceArcState.h"

namespace velorama {

struct VisualCueDrives {
    // A world's numbers: what an impact leaves of the build, the floor a release
    // keeps under the drop, and each drive's fall per second.
    struct Tuning {
        float impactBuild;
        float releaseDropFloor;
        float dropDecay, buildDecay, breakdownDecay, peakDecay;
    };

    float drop = 0, build = 0, breakdown = 0, peak = 0;

    void applyCue(PerformanceArcState cue, const Tuning& tuning);
    // `dt` is the frame's clamped step in seconds; no drive falls below 0.
    void decay(float dt, const Tuning& tuning);
};

} // namespace velorama
