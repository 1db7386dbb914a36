#version 450 core
// The worldheart globe with its geometry in a second target: x view depth
// scaled to 0-1 (also the colour's alpha), yz screen motion since the
// previous pose, w reactive mask.

#include "vrama_hf_worldheart.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 geometry;

void main()
{
    float depth, reactive;
    vec3 hit;
    vec3 rgb = hfWorldheartShade(uv, depth, hit, reactive);
    float scaledDepth = clamp(depth / 40.0, 0.0, 1.0);
    // The depth rides in the scene's alpha as well, so the resolve finds the
    // previous frame's depth in the history it reads anyway.
    color = vec4(rgb, scaledDepth);
    geometry = vec4(scaledDepth, hfScreenMotion(hfPassedCamera(), hfPassedPreviousCamera(), hit), reactive);
}
