#version 450 core
// Reads the texture at binding 0 through textureBSpline at each point given
// (xy) and stores what it read.

layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler2D source;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

#include "vrama_texture_bspline.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(points.length())) reads[i] = textureBSpline(source, points[i].xy);
}
