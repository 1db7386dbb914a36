#version 450 core
// A soft round grain of light, added onto the scene. The block is read at
// binding 1, where the vertex stage reads it: a linked program has one binding
// per block (the pass binds the same bytes at 0 as well).

#define VRAMA_HF_UNIFORMS_BINDING 1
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
