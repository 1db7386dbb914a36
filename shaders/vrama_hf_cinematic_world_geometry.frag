#version 450 core
// The cinematic worlds' scene with its geometry in a second target: x the
// view depth scaled to 0-1 (1 far), yz the screen motion since the previous
// camera pose, w the reactive mask.

#include "vrama_hf_cinematic_world.glsl"
#include "vrama_hf_camera_bases_in.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 geometry;

void main()
{
    float depth, reactive;
    vec3 hit;
    color = vec4(hfCinematicShade(uv, depth, hit, reactive), 1.0);
    geometry = vec4(clamp(depth / 40.0, 0.0, 1.0), hfScreenMotion(hfPassedCamera(), hfPassedPreviousCamera(), hit), reactive);
}
