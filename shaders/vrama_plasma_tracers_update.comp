#version 450 core
// Advects the plasma tracers of the living-plasma world. Each tracer rides the
// charge flow field and is drawn toward the world's confluence along a curling
// path, so the tracers stream down the plasma rivers; kicks surge them, the
// highs make them jitter and branch. A tracer that has lived out its lifetime
// or left the picture respawns at the rim. L17 w = 1 seeds every tracer.

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

#include "vrama_procedural_uniforms.glsl"
#include "vrama_plasma_tracer.glsl"

layout(std430, binding = 0) buffer Tracers {
    PlasmaTracer tracers[];
};
layout(std140, binding = 2) uniform TracerCount {
    uint tracerCount;
};
layout(binding = 0) uniform sampler2D flowTexture;

vec2 confluence()
{
    float t = worldTime();
    return vec2(0.25 * sin(t * 0.07), 0.15 * cos(t * 0.05)) + motionCamera().xy * 0.1;
}

PlasmaTracer spawn(uint index, float respawns)
{
    float seed = hash11(float(index) * 0.6180339 + respawns * 1.618 + worldTime() * 0.01);
    float angle = seed * 6.2831853;
    float radius = 0.7 + 0.7 * hash11(seed * 91.7);
    vec2 position = confluence() + vec2(cos(angle) * worldAspect(), sin(angle)) * radius;
    PlasmaTracer tracer;
    tracer.head = vec4(position, position);
    tracer.motion = vec4(0.0, 0.0, 0.0, 2.0 + 4.0 * hash11(seed * 13.1));
    tracer.charge = vec4(0.0, hash11(seed * 5.3), 0.003 + 0.004 * hash11(seed * 7.7), floor(seed * 6.0));
    tracer.seed = vec4(seed, respawns, 0.0, 0.0);
    return tracer;
}

void main()
{
    uint index = gl_GlobalInvocationID.x;
    if (index >= tracerCount) return;
    if (lanes[17].w > 0.5) {
        PlasmaTracer seeded = spawn(index, 0.0);
        // Spread the first generation through its life so they do not respawn together.
        seeded.motion.z = seeded.motion.w * hash11(float(index) * 3.3);
        tracers[index] = seeded;
        return;
    }
    PlasmaTracer tracer = tracers[index];
    float dt = lanes[4].y;
    vec2 position = tracer.head.xy;
    vec2 toCentre = confluence() - position;
    float distance = max(length(toCentre), 0.02);
    vec2 inward = toCentre / distance;
    vec2 curl = vec2(-inward.y, inward.x) * (0.6 + 0.4 * sin(tracer.seed.x * 40.0 + worldTime()));

    vec2 textureCoordinate = vec2(position.x / worldAspect() * 0.5 + 0.5, 0.5 - position.y * 0.5);
    vec4 flow = texture(flowTexture, textureCoordinate);
    vec2 fieldVelocity = vec2(flow.x, -flow.y) * 2.0;   // the field's y runs down the rows

    float speed = (0.12 + 0.25 * lanes[8].y) * (1.0 + 2.5 * kick() + 0.6 * activity());
    vec2 jitter = (hash22(vec2(float(index), floor(worldTime() * 12.0))) - 0.5) * bands().z * 0.6;
    vec2 target = (inward * 0.8 + curl * 0.5) * speed + fieldVelocity + jitter;
    tracer.motion.xy = mix(tracer.motion.xy, target, clamp(dt * 4.0, 0.0, 1.0));
    tracer.head.zw = position;
    tracer.head.xy = position + tracer.motion.xy * dt;
    tracer.motion.z += dt;

    float life = tracer.motion.z / max(tracer.motion.w, 0.001);
    tracer.charge.x = smoothstep(0.0, 0.1, life) * smoothstep(1.0, 0.7, life) * (0.4 + 0.6 * activity() + kick());

    bool outside = abs(tracer.head.x) > worldAspect() * 1.6 || abs(tracer.head.y) > 1.6;
    if (tracer.motion.z > tracer.motion.w || distance < 0.03 || outside)
        tracer = spawn(index, tracer.seed.y + 1.0);
    tracers[index] = tracer;
}
