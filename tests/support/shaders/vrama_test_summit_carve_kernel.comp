#version 450 core
// Summitfall's wind-carved crests at each point given (x, z, the lattice's
// spacing): the height they add and its slope, as summitCarve gives them.

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

#include "vrama_summit_terrain.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(points.length())) reads[i] = vec4(summitCarve(points[i].xy, points[i].z), 0.0);
}
