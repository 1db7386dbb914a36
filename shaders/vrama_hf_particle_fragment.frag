#version 450 core
// A soft round grain of light, added onto the scene.

#define VRAMA_HF_UNIFORMS_BINDING 0
#include "vrama_hf_uniforms.glsl"

layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 color;

void main()
{
    float r = dot(corner, corner);
    if (r > 1.0) discard;
    float falloff = (1.0 - r) * (1.0 - r);
    color = vec4(colour.rgb, colour.a * falloff);
}
