#pragma once

// The one uniform block of every vrama_hf_* shader function, filled by the
// high-fidelity worlds, the scene-augmented worlds and the hybrid media of
// the procedural worlds, each with its own values. 19 lanes of floats, then
// 4 lanes of unsigned integers that carry grid sizes and counts as integers
// (never converted to float). The GLSL side is shaders/vrama_hf_uniforms.glsl,
// the same std140 layout lane for lane.
//
// A lane a filler does not write stays zero. Kernels tell their filler by
// `surfaceGrid.w` (a particle count: a high-fidelity world) and `dynamics.w`
// (25: the procedural hybrid media), anything else being an augmented world;
// `time.w` then picks the look within that filler.

#include "visuals/framework/Float4.h"

#include <cstddef>
#include <cstdint>

namespace velorama {

struct HighFidelityUniforms {
    // Lane 0: time (or motion phase), simulation step, audio level, look code.
    Float4 time;
    Float4 bands;                   // 1
    Float4 pulses;                  // 2
    Float4 drives;                  // 3: build, impact, release, arc progress
    Float4 view;                    // 4: aspect, 1 / aspect, volume marching level, history valid
    Float4 cameraPosition;          // 5: xyz, roll
    Float4 cameraTarget;            // 6: xyz, seed as a fraction
    Float4 previousCameraPosition;  // 7
    Float4 previousCameraTarget;    // 8: xyz; w a high-fidelity world's "scale"
    Float4 material;                // 9: material parameters or medium tint
    Float4 glowResolve;             // 10: glow, three resolve weights
    Float4 dynamics;                // 11: filler-specific
    Float4 journey;                 // 12: progress, filler-specific
    Float4 eventTiming;             // 13: age (negative: none), strength; z a high-fidelity world's drawn particle share
    Float4 eventOrigin;             // 14: x, y
    Float4 signatureCue;            // 15: age (negative: none), strength, kind, tension
    Float4 chapter;                 // 16: index, progress, count, follows the clock
    Float4 previousDynamics;        // 17: last frame's lane 11
    Float4 target;                  // 18: width, height, exported geometry, previous journey progress
    UInt4 clothGrid;                // 19: columns, rows, columns × rows, constraint iterations
    UInt4 spatialGrid;              // 20: x, y, z, neighbour visit budget
    UInt4 surfaceGrid;              // 21: x, y, x × y, particle count
    UInt4 volumeGrid;               // 22: x, y, z, force records

    static constexpr size_t laneCount = 23;
    static constexpr size_t floatLaneCount = 19;

    bool operator==(const HighFidelityUniforms&) const = default;
};

static_assert(sizeof(HighFidelityUniforms) == 368);
static_assert(offsetof(HighFidelityUniforms, target) == 18 * 16);
static_assert(offsetof(HighFidelityUniforms, clothGrid) == 19 * 16);
static_assert(offsetof(HighFidelityUniforms, volumeGrid) == 22 * 16);

} // namespace velorama
