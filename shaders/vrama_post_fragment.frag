#version 450 core
// The output's last grade, at the output size, over the composited frame,
// into the extended-range frame (see vrama_post_look.glsl).

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

#include "vrama_post_look.glsl"

void main() { color = vec4(postColour(uv), 1.0); }
