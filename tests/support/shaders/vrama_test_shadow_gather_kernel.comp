#version 450 core
// Reads the shadow map at binding 0 through gatheredShadow at each point
// given (xy, the receiver's depth z) and stores what it read.

layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler2D map;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

#include "vrama_shadow_gather.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(points.length())) reads[i] = vec4(gatheredShadow(map, points[i].xy, points[i].z));
}
