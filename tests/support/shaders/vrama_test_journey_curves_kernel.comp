#version 450 core
// The journeys' noise and whole powers at each point given (x, y of the
// noise, the power's base, unused): the noise as the shaders draw it and
// again from journeyHash corner by corner, then the base to the 12th and
// 40th powers as the products give them.

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Reads { vec4 reads[]; };

const vec4 journeyFrame[22] = vec4[22](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0),
                                       vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0),
                                       vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0),
                                       vec4(0.0));

#include "new_journey_common.glsl"

float cornerByCornerNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(journeyHash(i), journeyHash(i + vec2(1, 0)), u.x),
               mix(journeyHash(i + vec2(0, 1)), journeyHash(i + vec2(1, 1)), u.x), u.y);
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(points.length())) return;
    vec4 at = points[i];
    reads[i] = vec4(journeyNoise(at.xy), cornerByCornerNoise(at.xy), journeyPow12(at.z), journeyPow40(at.z));
}
