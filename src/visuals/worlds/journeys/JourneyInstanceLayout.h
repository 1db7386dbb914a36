#pragma once

// Where a journey's scenery stands this frame: for one model of the journey,
// the instances to draw, worked out afresh from the motion state. Most rows
// scroll past the viewer with the journey's distance and wrap round in a fixed
// period, so an endless roadside is a few dozen instances. All arithmetic is
// 32-bit float.
//
// Dispatch: with supporting objects off, Luminous Reef's "rock", Silk
// Migration's "fern" and Moonwake's "fish" are empty; "river-bird" is the
// river birds in any journey; otherwise the journey's index picks its rules,
// the model name the row, and a journey's last rule takes every other name.
// An index outside 0-13 draws nothing.

#include "rendering/NewJourneyInstance.h"
#include "visuals/framework/NewJourneyMotionState.h"

#include <string_view>
#include <vector>

namespace velorama::journey {

// `progress` is the journey's progress (0-1); `aspect` the target's width over
// its height. Never fails; a fresh list per call.
std::vector<Instance> instances(int style, bool supportingObjects, const NewJourneyMotionState& state,
                                std::string_view model, float progress, float aspect);

// The layouts' hash of a number under the state's seed: fract(43758.547 x
// sin(127.1 n + 43 seed)), in 0-1.
float layoutHash(float n, float seed);

// v modulo `period` into 0...period (fmodf, plus the period when negative).
float scrollWrap(float v, float period);

} // namespace velorama::journey
