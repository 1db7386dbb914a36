#pragma once

// The eight lanes a world copies from its motion controller into its uniform
// block after every step.

#include "visuals/framework/Float4.h"

namespace velorama {

struct VisualMotionLanes {
    Float4 camera;     // x, y lateral offset, z push, w scale
    Float4 phases;     // x travel clock, y secondary phase, z topology blend, w topology target
    Float4 dynamics;   // surge, band follower, high-band follower, build follower (some worlds put their own state here)
    Float4 impulses;   // kick, onset, impact, accent envelopes
    Float4 semantic;   // build, breakdown, smoothed activity, liveliness
    Float4 history;    // history head, history count, seed, 1 on the first step after a reset
    Float4 livingWorld;
    Float4 journey;    // progress, chapter, chapter progress, epoch mod 4096; 0 outside journey worlds

    bool operator==(const VisualMotionLanes&) const = default;
};

static_assert(sizeof(VisualMotionLanes) == 8 * sizeof(Float4));

} // namespace velorama
