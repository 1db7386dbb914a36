#version 450 core
// One sub-step of a procedural world's material field, a grid over the ground
// (see spatialFieldUV): x the capillary surface height, y its velocity, z a
// luminous dye carried by the flow (lava heat for Ember Orbit, wake light for
// the water worlds), w foam. Ripples are born at the pulses of the ring and
// travel by the wave equation; the dye is carried back along the projected
// flow when the world has one. A sub-step of 0 (lane 0 z) leaves the field as
// it is, so a draw that does not advance changes nothing. Lane 5 w seeds a
// fresh field (1) or takes a restored one of any size (2).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std140, binding = 0) uniform SpatialFrame { vec4 frame[25]; };
struct SpatialPulse { vec4 timing; vec4 origin; };
layout(std140, binding = 1) uniform SpatialPulses { SpatialPulse pulses[8]; };
layout(binding = 0) uniform sampler2D previousField;
layout(binding = 1, rgba16f) uniform writeonly image2D nextField;
layout(binding = 2) uniform sampler2D flowField;

vec4 finite(vec4 v) { return any(isnan(v)) || any(isinf(v)) ? vec4(0.0) : v; }

vec4 fetch(ivec2 p, ivec2 size) { return finite(texelFetch(previousField, clamp(p, ivec2(0), size - 1), 0)); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(nextField);
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float mode = frame[5].w;
    float ds = max(frame[0].z, 0.0);
    int style = int(frame[0].w + 0.5);

    vec4 here;
    if (mode > 1.5) here = finite(textureLod(previousField, uv, 0.0));   // a restored field, any size
    else if (mode > 0.5) here = vec4(0.0);                              // a fresh field starts at rest
    else here = fetch(p, size);
    if (ds <= 0.0 || mode > 0.5) {
        imageStore(nextField, p, here);
        return;
    }

    // Capillary waves: the grid's own scale sets the speed, so a larger grid
    // (more sub-steps per frame) shows the same ripples.
    float scale = max(1.0, float(max(size.x, size.y)) / 256.0);
    float c = 26.0 * scale;
    float laplacian = fetch(p + ivec2(1, 0), size).x + fetch(p - ivec2(1, 0), size).x +
                      fetch(p + ivec2(0, 1), size).x + fetch(p - ivec2(0, 1), size).x - 4.0 * here.x;
    float damping = 0.9 + 0.6 * (1.0 - clamp(frame[1].w, 0.0, 1.0));
    float velocity = here.y + ds * (c * c * laplacian - damping * here.y - 1.6 * here.x);

    // Sources: each live pulse rings a circle that widens with its age.
    vec2 world = vec2((uv.x - 0.5) * 64.0, uv.y * 128.0 - 8.0);
    float source = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec4 t = pulses[i].timing;
        if (t.x < 0.0 || t.x > 2.5) continue;
        vec2 centre = pulses[i].origin.xy * 20.0 + vec2(0.0, style == 12 ? 22.0 : 0.0);
        float d = length(world - centre);
        float across = (d - 9.0 * t.x) * 1.3;
        source += t.y * exp(-across * across - 1.8 * t.x);
    }
    // The bands stir the whole surface a little, the kick more.
    float stir = sin(world.x * 0.9 + frame[0].x * 2.3) * sin(world.y * 0.7 - frame[0].x * 1.7);
    source += (0.08 * frame[1].x + 0.12 * frame[2].x) * stir;
    // "Musical Motion" sets how hard the music stirs the surface (1 at its default).
    source *= max(frame[24].x, 0.0);
    velocity += ds * 38.0 * source;
    float height = clamp(here.x + ds * velocity, -2.0, 2.0);
    velocity = clamp(velocity, -40.0, 40.0);

    // The dye: carried back along the flow where there is one, fed by the
    // ripples' motion and the sources, fading slowly.
    bool flows = style == 7 || style == 9 || style == 15 || style == 19 || style == 21;
    vec2 back = uv;
    if (flows) back -= finite(textureLod(flowField, uv, 0.0)).xy * ds * 0.12;
    vec4 carried = flows ? finite(textureLod(previousField, back, 0.0)) : here;
    float dye = carried.z * exp(-0.35 * ds) + ds * (abs(velocity) * 0.05 + 2.5 * source);
    if (style == 9) dye = max(dye, 0.35 + 0.25 * sin(world.x * 0.4 + world.y * 0.2 + frame[0].x * 0.3));
    float foam = max(carried.w * exp(-1.2 * ds), smoothstep(0.3, 1.2, abs(height)));
    imageStore(nextField, p, vec4(height, velocity, clamp(dye, 0.0, 4.0), clamp(foam, 0.0, 1.0)));
}
