#version 450 core
// The journeys' highlight falloff at each point given (base, exponent,
// unused, unused): the curve the surfaces draw, and pow's.

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

const vec4 journeyFrame[22] = vec4[22](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0),
                                       vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0),
                                       vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0),
                                       vec4(0.0));

#include "new_journey_common.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(points.length())) return;
    vec4 at = points[i];
    reads[i] = vec4(journeyHighlight(at.x, at.y), pow(at.x, at.y), 0.0, 0.0);
}
