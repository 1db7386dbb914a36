#version 450 core
// Reads the image at binding 0 where edgeLineUV sends each texel given (xy,
// a texel's column and row) and stores what it read.

layout(local_size_x = 64) in;
layout(binding = 0) uniform sampler2D image;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

#include "vrama_edge_line.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(points.length()))
        reads[i] = texture(image, edgeLineUV(image, ivec2(points[i].xy), vec4(0.2126, 0.7152, 0.0722, 0.0)));
}
