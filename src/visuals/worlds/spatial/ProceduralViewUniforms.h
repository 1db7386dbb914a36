#pragma once

// The per-frame view block of a spatial procedural world, bound by every
// render pass of its frame: each style's slowly drifting camera (kept above
// its ground), its sun with the light basis the shadow pass looks along, its
// palette, accent and ranges, and the constants its shaders tune by. Fifteen
// vec4 lanes, 240 bytes, laid out as the shaders read them.
//
// Pure and allocation-free: the same style, state, journey progress and aspect
// give the same bytes.

#include "visuals/framework/Float4.h"
#include "visuals/framework/ProceduralMotionState.h"

#include <cstdint>

namespace velorama {

struct ProceduralViewUniforms {
    Float4 eye;          // w 0.15
    Float4 forward;      // w 0.52 for styles 5 and 11, else 0.58
    Float4 right;        // w aspect (width / height)
    Float4 cameraUp;     // w 240
    Float4 sun;          // unit vector towards the sun; w its weight
    Float4 palette3;     // w fog density
    Float4 palette1;     // w 0 for the open-space styles 3, 4, 10, 17 and 24, else 1
    Float4 palette2;     // w 1 for the dense-medium styles 8, 14 and 16, else 0
    Float4 accent;       // w 1.2 + 0.1 × min(memory x, 1.2)
    Float4 ranges;       // the style's four ranges
    Float4 lightRight;   // w 70
    Float4 lightUp;      // w 70
    Float4 light;        // −sun; w 160
    Float4 anchor;       // (0, 4, 35), w 0.002
    Float4 waterPlane;   // x the water plane's height; y, z 0 here (the mirrored copy sets them)

    bool operator==(const ProceduralViewUniforms&) const = default;
};

static_assert(sizeof(ProceduralViewUniforms) == 240);

// The height a camera at (x, y, z) is lifted to: at least 0.8 above the
// highest of five samples of the named ground profile, at (x, z) and at
// (x ± 0.3, z ± 0.3).
float heightAboveGround(int64_t profileStyle, bool lowered, float x, float y, float z);

// Whether the sun of `style` moves with the motion phase (style 15's sways
// slowly from side to side); every other style's sun stands still.
bool proceduralSunFollowsPhase(int64_t style);

// `style` is the world's index 0 … 24 (any other value takes style 24's view);
// `journeyProgress` (0 … 1) moves style 19's camera along its passage.
ProceduralViewUniforms makeProceduralViewUniforms(int64_t style, const ProceduralMotionState& state,
                                                  float journeyProgress, float aspect);

} // namespace velorama
