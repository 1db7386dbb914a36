#version 450 core
// The output's last grade and the SDR conversion in one pass, for a frame
// whose extended-range picture nobody reads: the grade of
// vrama_post_look.glsl through the highlight shoulder of the SDR conversion,
// written as linear light into an sRGB target with sRGB writes on.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

#include "vrama_post_look.glsl"
#include "vrama_sdr_shoulder.glsl"

void main() { color = vec4(sdrColour(postColour(uv)), 1.0); }
