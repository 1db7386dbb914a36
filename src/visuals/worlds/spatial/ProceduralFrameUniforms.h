#pragma once

// The 400-byte block every pass of a spatial procedural frame binds first
// (vertex and fragment stages, and the material field kernel): twenty-five
// vec4 lanes, built once per frame after the motion step.
//
//   0  time, phase, step (the field kernel's sub-step while it runs), style
//   1  bands            2  rhythm
//   3  journey progress, chapter index, chapter progress, stage blend
//   4  target width, height, aspect, geometry detail
//   5  intensity, "glow", seed, field initialisation mode (0 steady, 1 seed, 2 restored)
//   6  newest pulse timing   7  newest pulse origin
//   8  stages opening        9  ending x, ending y, max(arc x, arc y), arc w
//  10  signature age, strength × intensity, kind, travelled distance (the camera phase)
//  11  memory   12  resonance   13  focus point
//  14-21  the signature ring
//  22  motion rate, scene-motion curves B, C, D
//  23  detail scales of simulation, particles, atmosphere, geometry
//  24  musical motion gain ("currentStrength" against its default), sparkle
//      gain ("highSensitivity" against its default), 0, 0: each 1 at its default
//
// The flow solver of the fluid styles takes the framework's 448-byte block,
// filled from the same frame by makeProceduralFlowUniforms.

#include "visuals/framework/Float4.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/HighFidelityJourneyState.h"
#include "visuals/framework/ProceduralMotionState.h"

#include <array>

namespace velorama {

struct ProceduralFrameUniforms {
    static constexpr size_t laneCount = 25;
    std::array<Float4, laneCount> lanes{};

    bool operator==(const ProceduralFrameUniforms&) const = default;
};

static_assert(sizeof(ProceduralFrameUniforms) == 400);

// The scene-motion curve A times the surge factor (1 + 4 × min(surge, 1) for a
// positive surge): how fast the world's own motion runs this frame.
float proceduralMotionRate(float sceneMotion, float motionSurge);

// The frame's step: the time step clamped to 0 … 1/30 s.
float proceduralStep(double deltaTime);

// The block for `style` after this frame's state step. `botanicalCenters` is
// the scene mesh's count, the focus w of styles 7 and 21.
ProceduralFrameUniforms makeProceduralFrameUniforms(int style, const ProceduralMotionState& state,
                                                    const HighFidelityJourneyState& journey,
                                                    const VisualFrameInput& input, float step, float width,
                                                    float height, float detail, float fieldMode,
                                                    size_t botanicalCenters);

// The flow solver's block for the fluid styles (7, 9, 15, 19, 21); its step is
// `step` × min(motion rate, 4).
FlowFieldUniforms makeProceduralFlowUniforms(int style, const ProceduralMotionState& state,
                                             const HighFidelityJourneyState& journey, const VisualFrameInput& input,
                                             float step, float motionRate);

} // namespace velorama
