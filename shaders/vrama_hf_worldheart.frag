#version 450 core
// The worldheart globe (see vrama_hf_worldheart.glsl).

#include "vrama_hf_worldheart.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
    float depth, reactive;
    vec3 hit;
    color = vec4(hfWorldheartShade(uv, depth, hit, reactive), 1.0);
}
