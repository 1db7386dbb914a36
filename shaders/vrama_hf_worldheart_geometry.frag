#version 450 core
// The worldheart globe with its geometry in a second target: x view depth
// scaled to 0-1, yz screen motion since the previous pose, w reactive mask.

#include "vrama_hf_worldheart.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 geometry;

void main()
{
    float depth, reactive;
    vec3 hit;
    color = vec4(hfWorldheartShade(uv, depth, hit, reactive), 1.0);
    geometry = vec4(clamp(depth / 40.0, 0.0, 1.0), hfScreenMotion(hfPassedCamera(), hfPassedPreviousCamera(), hit), reactive);
}
