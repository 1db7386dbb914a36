#version 450 core
// The hybrid reaction into the extended-range target (see vrama_reaction_light.glsl).

#include "vrama_reaction_light.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() { color = reactedColour(uv); }
