#version 450 core
// One 1/120 s step of a Craft motion field. Each texel holds (velocity x,
// velocity y, a carried quantity, an auxiliary value); the field's node
// (craftPass.x) decides how it evolves:
//   flow field    velocity relaxes toward a curling noise flow and is advected
//   fluid field   advection, vorticity confinement, viscosity, pressure
//                 relaxation and dissipation, stirred at the node by the bass
//   spring chain  texels are masses on springs to rest and to their neighbours,
//                 kicked by the music's impulses (displacement in z, w)
//   flock         velocity aligns with the neighbourhood, gathers toward
//                 density and keeps apart where it is crowded, at a set speed
// Every force field node pushes every field. Values stay finite and bounded.
// craftPass.y is the resolution the document asks for: a spring chain run at
// fewer texels (the economy tier's) scales its coupling to its neighbours so
// that it evolves as the one asked for would.
// Compiled with VRAMA_STYLE set to a field kind it steps only that kind.

#include "craft_records.glsl"

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(std140, binding = 0) uniform CraftFrame {
    vec4 craftTime;
    vec4 craftBands;
    vec4 craftRhythm;
    vec4 craftArc;
    vec4 craftState;
    uvec4 craftCounts;
    uvec4 craftPass;
};
layout(std430, binding = 1) readonly buffer CraftNodes { CraftGPUNode craftNodes[]; };
layout(std430, binding = 2) readonly buffer CraftMappings { CraftGPUMapping craftMappings[]; };
layout(binding = 0, rgba16f) readonly uniform image2D fieldState;
layout(binding = 1, rgba16f) writeonly uniform image2D fieldNext;

#include "craft_lanes.glsl"

const uint kindFlow = 6u, kindFluid = 7u, kindSpring = 8u, kindFlock = 9u;
const float limit = 8.0;

ivec2 fieldSize;

vec4 load(ivec2 p) { return imageLoad(fieldState, clamp(p, ivec2(0), fieldSize - 1)); }

// Bilinear read at a texel position (texel centres on integers).
vec4 sampleAt(vec2 p)
{
    const vec2 f = floor(p);
    const vec2 t = p - f;
    const ivec2 i = ivec2(f);
    return mix(mix(load(i), load(i + ivec2(1, 0)), t.x), mix(load(i + ivec2(0, 1)), load(i + ivec2(1, 1)), t.x), t.y);
}

vec2 noiseGradient(vec2 p)
{
    // A smooth periodic potential; its rotated gradient is a divergence-free flow.
    const float a = sin(p.x * 1.7 + sin(p.y * 1.3)) + sin(p.y * 2.1 + sin(p.x * 0.9));
    const float dx = 1.7 * cos(p.x * 1.7 + sin(p.y * 1.3)) + cos(p.y * 2.1 + sin(p.x * 0.9)) * 0.9 * cos(p.x * 0.9);
    const float dy = cos(p.x * 1.7 + sin(p.y * 1.3)) * 1.3 * cos(p.y * 1.3) + 2.1 * cos(p.y * 2.1 + sin(p.x * 0.9));
    return vec2(dy, -dx) * (0.5 + 0.1 * a);
}

// What every texel of a step shares, worked out once a frame by
// "craft_field_prepare": each node's mapped lanes and the force fields, packed
// in node order.
layout(std140, binding = 3) uniform CraftFieldShared {
    vec4 sharedLanes[64 * 3];
    vec4 sharedForceShape[64];
    vec4 sharedForceStrength[16];
    uvec4 sharedForceCount;
};

vec2 forcePush(vec2 uv, float aspectRatio)
{
    vec2 push = vec2(0.0);
    for (uint i = 0u; i < sharedForceCount.x; ++i)
        push += craftForcePush(uv, aspectRatio, sharedForceShape[i], sharedForceStrength[i / 4u][i % 4u]);
    return push;
}

vec4 bounded(vec4 v)
{
    if (any(isnan(v)) || any(isinf(v))) return vec4(0.0);
    return clamp(v, vec4(-limit), vec4(limit));
}

void main()
{
    fieldSize = imageSize(fieldState);
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= fieldSize.x || p.y >= fieldSize.y) return;
    const uint node = craftPass.x;
    if (node >= craftCounts.x) {
        imageStore(fieldNext, p, bounded(load(p)));
        return;
    }
    const CraftGPUNode n = craftNodes[node];
#ifdef VRAMA_STYLE
    // Built for the node's kind: the other kinds' code folds away, which the
    // software rasteriser would otherwise run for every texel.
    const uint kind = VRAMA_STYLE;
#else
    const uint kind = n.header.x;
#endif
    const vec4 a = sharedLanes[node * 3u], b = sharedLanes[node * 3u + 1u];
    const float dt = clamp(craftTime.y, 0.0, 0.05);
    const float t = craftTime.x;
    const float motion = clamp(craftState.y, 0.0, 4.0);
    const vec2 size = vec2(fieldSize);
    const vec2 uv = (vec2(p) + 0.5) / size;
    const float aspectRatio = size.x / size.y;
    const vec4 here = load(p);
    const vec4 left = load(p - ivec2(1, 0)), right = load(p + ivec2(1, 0));
    const vec4 up = load(p - ivec2(0, 1)), down = load(p + ivec2(0, 1));
    const vec4 average = (left + right + up + down) * 0.25;
    const vec2 push = forcePush(uv, aspectRatio);
    const float scaleToTexels = size.y * 0.02;   // one unit of velocity, in texels a step at 120 Hz
    // How many texels of the asked-for field one of these spans: a neighbour
    // average spreads over its square.
    const float spacing = craftPass.y > 0u ? float(craftPass.y) / size.x : 1.0;
    const float spread = 1.0 / (spacing * spacing);
    vec4 next = here;

    if (kind == kindFlow) {
        // strength, scale, speed, curl, advection
        const float strength = clamp(a.x, -4.0, 4.0) * (1.0 + craftBands.x);
        const float scale = mix(1.0, 12.0, clamp(a.y, 0.0, 1.0));
        const float speed = clamp(a.z, -4.0, 4.0) * motion;
        const float curl = clamp(a.w, -4.0, 4.0);
        const float advection = clamp(b.x, 0.0, 4.0);
        const vec2 q = uv * vec2(aspectRatio, 1.0) * scale + vec2(t * speed * 0.3, -t * speed * 0.2);
        const vec2 rotated = noiseGradient(q);
        const vec2 target = mix(vec2(rotated.y, -rotated.x), rotated, clamp(curl, 0.0, 1.0)) * strength + push;
        const vec4 carried = sampleAt(vec2(p) - here.xy * dt * advection * scaleToTexels);
        next.xy = mix(carried.xy, target, 1.0 - exp(-dt * 6.0));
        next.z = carried.z * (1.0 - dt * 0.2) + craftBands.w * dt;
        next.w = carried.w;
    } else if (kind == kindFluid) {
        // pressure, vorticity, viscosity, advection, dissipation
        const float pressure = clamp(a.x, 0.0, 4.0);
        const float vorticity = clamp(a.y, -4.0, 4.0);
        const float viscosity = clamp(a.z, 0.0, 1.0);
        const float advection = clamp(a.w, 0.0, 4.0);
        const float dissipation = clamp(b.x, 0.0, 4.0);
        vec4 carried = sampleAt(vec2(p) - here.xy * dt * advection * scaleToTexels);
        // Vorticity confinement: push along the gradient of |curl|.
        const float curlHere = (right.y - left.y) - (down.x - up.x);
        const float curlRight = (load(p + ivec2(2, 0)).y - here.y) - (load(p + ivec2(1, 1)).x - load(p + ivec2(1, -1)).x);
        const float curlDown = (load(p + ivec2(1, 1)).y - load(p + ivec2(-1, 1)).y) - (load(p + ivec2(0, 2)).x - here.x);
        vec2 gradient = vec2(abs(curlRight) - abs(curlHere), abs(curlDown) - abs(curlHere));
        const float g = length(gradient);
        gradient = g > 1e-5 ? gradient / g : vec2(0.0);
        carried.xy += vec2(gradient.y, -gradient.x) * curlHere * vorticity * dt * 4.0;
        // Viscosity diffuses, pressure relaxes the divergence.
        carried.xy = mix(carried.xy, average.xy, viscosity * 0.5);
        const float divergence = (right.x - left.x + down.y - up.y) * 0.5;
        carried.xy -= vec2(load(p + ivec2(1, 0)).z - load(p - ivec2(1, 0)).z,
                           load(p + ivec2(0, 1)).z - load(p - ivec2(0, 1)).z) * pressure * 0.25;
        // The carried quantity acts as the pressure estimate for the next step.
        carried.z = mix(carried.z, divergence, 0.5);
        // Stirred at the node's position by the bass.
        const vec2 d = (uv - n.placement.xy) * vec2(aspectRatio, 1.0);
        const float splat = exp(-dot(d, d) * 80.0);
        carried.xy += vec2(cos(t * 1.3), sin(t * 1.7)) * splat * (craftBands.x + 0.2 * craftRhythm.x) * dt * 30.0 * motion;
        carried.w = carried.w + splat * craftBands.w * dt;
        carried.xy += push * dt;
        next = carried * (1.0 - clamp(dissipation * dt, 0.0, 1.0));
    } else if (kind == kindSpring) {
        // stiffness, damping, length, segments, impulse
        const float stiffness = clamp(a.x, 0.0, 4.0) * 60.0;
        const float damping = clamp(a.y, 0.0, 4.0) * 4.0;
        const float coupling = clamp(a.z, 0.0, 4.0) * 40.0;
        const float segments = mix(2.0, 24.0, clamp(a.w, 0.0, 1.0));
        const float impulse = clamp(b.x, -4.0, 4.0);
        const vec2 displacement = here.zw;
        vec2 velocity = here.xy;
        vec2 force = -stiffness * displacement - damping * velocity + coupling * spread * (average.zw - displacement);
        // Kicks ripple out along the chain's segments.
        const float ring = sin(uv.x * segments * 6.2831853 + t * 3.0 * motion);
        force += vec2(ring, cos(uv.y * segments * 3.14159265)) * impulse * (craftRhythm.x + craftRhythm.w) * 30.0;
        force += push * 10.0;
        velocity += force * dt;
        next = vec4(velocity, displacement + velocity * dt);
    } else if (kind == kindFlock) {
        // cohesion, separation, alignment, speed, count
        const float cohesion = clamp(a.x, -4.0, 4.0);
        const float separation = clamp(a.y, -4.0, 4.0);
        const float alignment = clamp(a.z, -4.0, 4.0);
        const float speed = clamp(a.w, -4.0, 4.0) * motion;
        const float count = clamp(b.x, 0.0, 4.0);
        const vec2 densityGradient = vec2(right.z - left.z, down.z - up.z) * 0.5;
        vec2 v = here.xy;
        v = mix(v, average.xy, clamp(alignment * dt * 8.0, 0.0, 1.0));
        v += densityGradient * cohesion * dt * 40.0;
        v -= densityGradient * separation * here.z * dt * 80.0;
        v += push * dt;
        const float magnitude = length(v);
        const vec2 heading = magnitude > 1e-4 ? v / magnitude
                                              : vec2(cos(craftHash(uint(p.x * 7 + p.y * 131)) * 6.28),
                                                     sin(craftHash(uint(p.x * 7 + p.y * 131)) * 6.28));
        v = mix(v, heading * speed, clamp(dt * 4.0, 0.0, 1.0));
        const vec4 carried = sampleAt(vec2(p) - v * dt * scaleToTexels);
        const float seed = step(1.0 - count * 0.02, craftHash(uint(p.x) * 977u + uint(p.y) * 131u + uint(t * 2.0)));
        next = vec4(v, clamp(carried.z * (1.0 - dt * 0.5) + seed * dt * 4.0, 0.0, 4.0), carried.w);
    } else {
        next = here;
        next.xy += push * dt;
    }
    imageStore(fieldNext, p, bounded(next));
}
