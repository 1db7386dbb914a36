#pragma once

// The pure functions behind the motion controller's state: a world's seed and
// topology target, how lively a world is at a given activity, and the two
// world rules that are plain functions of their inputs (winter snow and the
// photonic depth kick) and the tidal day's length. Deterministic on every
// machine.

#include "model/catalog/VisualSystemID.h"

namespace velorama {

// The world's seed in [0, 1): the low 24 bits of visualWorldSeed over 2^24, so
// creation and a reset with the world's hash give the same value.
float visualSystemSeed(const VisualSystemID& id);

// low + clamp(x, 0, 1)·(high − low) in the world's topology range; x ≤ 0 and a
// NaN x give low.
float visualTopologyTarget(const VisualSystemID& id, float x);

// How much of the world moves at activity x (0–1) for a world whose ambient
// motion is m: a floor of 0.004 + 0.016·clamp(m, 0, 1) that full activity
// (x ≥ 1/1.55) lifts to 1.
float ambientLiveliness(float x, float ambientMotion);

struct WinterSnow {
    float snowpack = 0.0f;   // 0–1
    float moonHeat = 0.0f;   // 0–1
};

// One step of snow falling under a moon that warms with the music: the heat
// follows its target (rising over 2.8 s, falling over 8.5 s) and melts the
// pack above 0.3. A moonlight of 0 never heats and never melts.
WinterSnow advanceWinterSnow(WinterSnow current, float snowfall, float moonlight, float activity, float energy,
                             float highs, float arcBuild, float deltaTime);

// The photonic world's depth pulse for a hit of strength a with broadband
// evidence b: 0 below 0.3, otherwise 0.05–0.32.
float photonicDepthKick(float a, float b);

// The tidal horizon's day in seconds at a "dayNightDrift" of d: 240 s at d ≤ 0
// (and for a NaN), 153 s at the default 0.58 as 240 − 150·d runs there, then
// shorter by a constant ratio for each step above it down to a 12 s
// time-lapse at d ≥ 1, so the top of the range shows the sun going down
// while one watches.
float tidalDayPeriod(float d);

} // namespace velorama
