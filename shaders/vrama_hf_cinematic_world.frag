#version 450 core
// The cinematic worlds' scene (see vrama_hf_cinematic_world.glsl).

#include "vrama_hf_cinematic_world.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
    float depth, reactive;
    vec3 hit;
    color = vec4(hfCinematicShade(uv, depth, hit, reactive), 1.0);
}
