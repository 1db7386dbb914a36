#version 450 core
// The economy tier's post-processing in one full-screen pass: the trails of
// the feedback pass and the composite's glow and grade together, so the frame
// is read and written at full size once instead of twice. With trails it
// writes the new history (what the next frame's trails follow, without glow or
// grade) beside the finished frame; a world whose trails are off builds with
// VRAMA_STYLE 0, reads no previous frame and writes the finished frame alone.
// The glow comes from the eighth-size bloom of this frame's scene; the wide
// glow is that same bloom at the wide strength. The previous frame's slow zoom
// and turn arrive worked out once per frame as the map from this pixel to where
// it was (the feedback pass's own motion), the highlight shoulder is a rational
// one that follows the composite's closely, and the grade's local contrast and
// prismatic scatter, a few texels' worth, are left out: every fetch, branch
// and transcendental here is paid for each of the frame's pixels on a software
// rasteriser, which runs both sides of a branch it cannot settle when compiling.

#ifdef VRAMA_STYLE
const bool withTrails = (VRAMA_STYLE & 1u) != 0u;
#else
const bool withTrails = true;
#endif

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 history;

layout(binding = 0) uniform sampler2D scene;
layout(binding = 1) uniform sampler2D previousFrame;
layout(binding = 2) uniform sampler2D bloom;

layout(std140, binding = 0) uniform Trails { float trails; };
// Where this pixel's light was a frame ago: x = dot(carryX.xy, uv) + carryX.z,
// y likewise; the feedback pass's zoom and turn about the centre.
layout(std140, binding = 1) uniform Carry { vec4 carryX; vec4 carryY; };
layout(std140, binding = 2) uniform BloomStrength { float bloomStrength; };
layout(std140, binding = 3) uniform WideBloomStrength { float wideBloomStrength; };
layout(std140, binding = 4) uniform Grade { vec4 grade; };   // contrast, scatter, spread, preservation

#include "vrama_economy_composite.glsl"

void main()
{
    vec3 current = economyScene(scene, uv);
    vec3 mixed = current;
    if (withTrails) {
        mixed = economyTrailed(previousFrame, current, uv, economyTrailAmount(trails), carryX.xyz, carryY.xyz);
        history = vec4(economyHistoryEncode(mixed), 1.0);
    }
    color = vec4(economyFinish(mixed, texture(bloom, uv).rgb, economyGlow(bloomStrength, wideBloomStrength, grade),
                               economyKnee(grade.w)),
                 1.0);
}
