#version 450 core
// How much the velocity spreads out of (or into) each cell, with the edges of
// the field as solid walls: the velocity across a wall is mirrored, so nothing
// flows out of the picture. The flow engine takes the same measure from its
// vorticity pass; this kernel is the library's measure on its own.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D field;
layout(binding = 1, r16f) uniform writeonly image2D divergence;

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(divergence);
    if (flowOutside(position, size)) return;

    vec2 centre = texelFetch(field, position, 0).xy;
    vec2 left = position.x > 0 ? texelFetch(field, position - flowAxisX, 0).xy : vec2(-centre.x, centre.y);
    vec2 right = position.x < size.x - 1 ? texelFetch(field, position + flowAxisX, 0).xy : vec2(-centre.x, centre.y);
    vec2 up = position.y > 0 ? texelFetch(field, position - flowAxisY, 0).xy : vec2(centre.x, -centre.y);
    vec2 down = position.y < size.y - 1 ? texelFetch(field, position + flowAxisY, 0).xy : vec2(centre.x, -centre.y);
    imageStore(divergence, position, vec4(0.5 * ((right.x - left.x) + (down.y - up.y)), 0.0, 0.0, 0.0));
}
