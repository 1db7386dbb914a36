#version 450 core
// The cinematic worlds' scene with its geometry in a second target: x the
// view depth scaled to 0-1 (1 far; also the colour's alpha), yz the screen
// motion since the previous camera pose, w the reactive mask.

#include "vrama_hf_cinematic_world.glsl"
#include "vrama_hf_camera_bases_in.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 geometry;

void main()
{
    float depth, reactive;
    vec3 hit;
    vec3 rgb = hfCinematicShade(uv, depth, hit, reactive);
    float scaledDepth = clamp(depth / 40.0, 0.0, 1.0);
    // The depth rides in the scene's alpha as well, so the resolve finds the
    // previous frame's depth in the history it reads anyway.
    color = vec4(rgb, scaledDepth);
    geometry = vec4(scaledDepth, hfScreenMotion(hfPassedCamera(), hfPassedPreviousCamera(), hit), reactive);
}
