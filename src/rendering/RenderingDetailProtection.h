#pragma once

#include "model/performance/RenderSceneSettings.h"

namespace velorama {

// "Protect performance" on a dedicated output: while the frames miss the
// target rate, the detail of the worlds steps down one level at a time (full,
// high, medium, low) until the rate holds, and comes back one level at a time
// once the frames have long had room to spare. The output controller owns one,
// on the main thread; never persisted.
struct RenderingDetailProtection {
    static constexpr int maximumLevel = 3;
    // Accumulated seconds of missed frames that take a level off.
    static constexpr double overloadToLowerSeconds = 2;
    // Seconds of frames well inside the period that give a level back.
    static constexpr double recoveryToRaiseSeconds = 30;
    static constexpr double lowerHoldSeconds = 4;
    static constexpr double raiseHoldSeconds = 10;

    int level = 0;   // levels taken off the chosen detail
    double overloadSeconds = 0;
    double recoverySeconds = 0;
    double holdSeconds = 0;   // time left before the level may change again

    bool operator==(const RenderingDetailProtection&) const = default;

    // One completed frame: the time since the previous frame began, its GPU time
    // and the target rate. A frame counts as missed when it came more than a
    // quarter period late; as spare when its GPU time used under half the period.
    // Returns true when the level changed. Non-finite or non-positive cadences
    // and targets change nothing.
    bool recordFrame(double cadenceSeconds, double gpuSeconds, int targetFramesPerSecond);

    // The chosen detail less the level, never below low.
    RenderDetail applied(RenderDetail chosen) const;

    void reset() { *this = RenderingDetailProtection{}; }
};

} // namespace velorama
