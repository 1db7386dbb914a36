#version 450 core
// The output's grade and SDR conversion of an economy frame that the shared
// post-processing left unfinished, in one pass: the economy finish (trails,
// glow, haze, roll-off) of vrama_economy_composite.glsl, then the look of
// vrama_post_look.glsl and the SDR shoulder, so the finished world frame is
// never written at full size and read back. With trails (VRAMA_STYLE bit 4)
// the trailed picture goes to a second target as the next frame's history;
// the look is VRAMA_STYLE's low four bits, one that reads the picture under
// the pixel alone. With bit 5 the scene is a world's picture drawn smaller
// than the target, brought up here by a filtered read. The SDR picture leaves
// here sRGB-encoded, for the target's linear twin (makeEconomyPostPipeline).

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 history;

layout(binding = 2) uniform sampler2D scene;
layout(binding = 3) uniform sampler2D previousFrame;
layout(binding = 4) uniform sampler2D bloom;

// The finish's numbers (uniform blocks 2 trails and glow strengths, 3 carry,
// 4 grade) arrive from vrama_post_economy_vertex worked out for the frame.

#ifdef VRAMA_STYLE
const bool withTrails = (uint(VRAMA_STYLE) & 16u) != 0u;
const bool sceneScaled = (uint(VRAMA_STYLE) & 32u) != 0u;
#else
const bool withTrails = false;
const bool sceneScaled = false;
#endif

#include "vrama_post_look_frame.glsl"
#include "vrama_economy_finish_frame.glsl"

vec3 trailedWorld = vec3(0.0);

vec3 finishedWorld(vec2 p)
{
    vec3 current = sceneScaled ? textureLod(scene, p, 0.0).rgb : economyScene(scene, p);
    trailedWorld = withTrails ? economyTrailed(previousFrame, current, p, trailCarryX.w, trailCarryX.xyz, trailCarryY.xyz)
                              : current;
    return economyFinish(trailedWorld, texture(bloom, p).rgb, finishGlow, trailCarryY.w);
}

#define VRAMA_POST_SOURCE finishedWorld
// The roll-off keeps every channel of the finished world below 1.
#define VRAMA_POST_SOURCE_BELOW_ONE
#include "vrama_post_look.glsl"
#include "vrama_sdr_shoulder.glsl"
#include "vrama_srgb_encode.glsl"

void main()
{
    color = vec4(srgbEncode(sdrColour(postColour(uv))), 1.0);
    if (withTrails) history = vec4(economyHistoryEncode(trailedWorld), 1.0);
}
