#version 450 core
// Obsidian Dunes' height and slope at each point given (x, z, the features'
// scale, the swells' amplitude), the wind having carried them 0.7, as
// hfDuneHeight and hfDuneSlope give them.

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

#include "vrama_hf_dunes.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(points.length())) return;
    vec3 shape = vec3(points[i].z, 0.7, points[i].w);
    reads[i] = vec4(hfDuneHeight(points[i].xy, shape), hfDuneSlope(points[i].xy, shape), 0.0);
}
