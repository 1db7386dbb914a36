#version 450 core
// A plasma tracer as a streak from its previous to its current position: one
// draw of six vertices per tracer (gl_VertexID / 6 is the tracer), stretched
// along its motion and lengthened by the "afterglow" parameter.

#include "vrama_procedural_uniforms.glsl"
#include "vrama_plasma_tracer.glsl"

layout(std430, binding = 0) readonly buffer Tracers {
    PlasmaTracer tracers[];
};

// Locations 0 and 1 carry two-component values, as in every vertex stage here.
layout(location = 0) out vec2 across;
layout(location = 1) out vec2 charge;   // brightness, hue

void main()
{
    PlasmaTracer tracer = tracers[gl_VertexID / 6];
    const vec2 corners[6] = vec2[6](vec2(0, -1), vec2(1, -1), vec2(1, 1), vec2(0, -1), vec2(1, 1), vec2(0, 1));
    vec2 corner = corners[gl_VertexID % 6];
    vec2 head = tracer.head.xy;
    vec2 velocity = tracer.motion.xy;
    float speed = length(velocity);
    vec2 direction = speed > 1e-5 ? velocity / speed : vec2(1.0, 0.0);
    float trail = 0.02 + speed * (0.08 + 0.2 * lanes[8].w);
    vec2 tail = head - direction * trail;
    vec2 normal = vec2(-direction.y, direction.x);
    float width = tracer.charge.z * (1.0 + 1.5 * kick());
    vec2 position = mix(tail, head, corner.x) + normal * corner.y * width;
    across = corner;
    charge = tracer.charge.xy;
    gl_Position = vec4(position.x / worldAspect(), position.y, 0.0, 1.0);
}
