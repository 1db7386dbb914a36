#pragma once

// What a musical journey works out from its motion state each frame besides
// its instances: the storm-water solver's uniform block, the points that stir
// that water, the journey's boost of the frame's rhythm event and the seeding
// of a school of swimmers. Pure functions of the journey's index in the
// journey catalogue and its state; none of them changes anything.

#include "model/audio/AudioRhythmEvent.h"
#include "model/performance/VisualFrameInput.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/JourneySwimmer.h"
#include "visuals/framework/NewJourneyMotionState.h"

#include <vector>

namespace velorama::journey {

// The flash of the last focus accent: exp(-5.2 age) x its positive strength
// for 0.44 s, else 0.
float focusPulse(const NewJourneyMotionState& state);

// The signature cue fading at `decay` per second for 3.6 s, else 0. The
// storm water's block fades it at 0.62, the whale's drive at 0.55.
float signaturePulse(const NewJourneyMotionState& state, float decay);

// The 448-byte block of the storm-water solver. `progress` is the journey's
// progress (0-1), `laneA` and `laneB` the two audio drive lanes, `level` the
// audio level, `aspect` the target's width over its height.
FlowFieldUniforms makeFlowUniforms(const NewJourneyMotionState& state, float progress, const VisualFrameInput& input,
                                   Float4 laneA, Float4 laneB, float level, float timeStep, float aspect);

// Points stirring the storm water, two lanes each: (x, z, radius, strength)
// and (velocity x, velocity z, a third value, 0). Empty for journeys that
// stir nothing.
std::vector<Float4> stormWaterForcing(int journey, const NewJourneyMotionState& state, float progress);

// The frame's rhythm event as the journey feels it: the last four journeys
// lift weak events, and every journey scales by its scene motion, up to 1.5.
AudioRhythmEvent scaledRhythmEvent(int journey, AudioRhythmEvent event, const VisualFrameInput& input);

// A school of `count` swimmers: a close formation of 18, then pairs in wider
// rows further out, all heading along +z.
std::vector<JourneySwimmer> makeSwimmers(int count);

} // namespace velorama::journey
