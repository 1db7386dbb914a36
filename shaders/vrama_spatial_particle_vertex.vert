#version 450 core
// The particles of a spatial procedural world, one camera-facing quad (six
// vertices) per instance, added onto the scene: rain streaks (Prism Rain,
// Nocturne Rain), embers rising off the lava (Ember Orbit), pollen around the
// flower heads (Mercury Petals, Halation Garden), stardust along spiral
// currents (Stardust Current), pearls orbiting in shells (Sonic Pearls) and
// drifting motes everywhere else. The kick and the bands set their speed and
// light; the motion rate their pace.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_vertex_blocks.glsl"
#include "vrama_spatial_common.glsl"

layout(std430, binding = 5) readonly buffer SpatialCentres { vec4 centres[]; };

layout(location = 0) out vec2 quad;
layout(location = 1) out vec4 tint;

const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

// Wraps p into the box of `size` around `centre`, so particles stay near the camera.
vec3 wrapAround(vec3 p, vec3 centre, vec3 size) { return centre + (fract((p - centre) / size + 0.5) - 0.5) * size; }

void main()
{
    int style = int(VRAMA_STYLE);
    float i = float(gl_InstanceID);
    vec3 h = spatialHash3(i * 1.37 + 0.5);
    vec3 g = spatialHash3(i * 2.11 + 9.0);
    float t = SP_TIME;
    float pace = SP_PHASE;
    float kick = SP_RHYTHM.x, bands = spatialBandLevel(), highs = spatialHighs();
    vec3 accent = view[8].xyz;
    vec3 focus = SP_EYE + SP_FORWARD * 22.0;
    vec3 position;
    vec2 size = vec2(0.05);
    vec3 color = accent;
    float brightness = 0.4;
    vec3 stretch = vec3(0.0);

    if (style == 2 || style == 19) {
        float fall = 16.0 + 10.0 * h.z + 6.0 * bands;
        vec3 p = vec3(h.x * 40.0, 30.0 - t * fall - h.y * 30.0, g.x * 60.0);
        position = wrapAround(p, focus, vec3(40.0, 30.0, 60.0));
        stretch = vec3(0.02, -0.6 - 0.3 * h.z, 0.0);
        size = vec2(0.012, 0.012);
        color = style == 19 ? vec3(0.55, 0.65, 0.9) : 0.5 + 0.5 * cos(6.2831 * (h.x + vec3(0.0, 0.33, 0.67)));
        brightness = 0.15 + 0.45 * highs + 0.3 * kick;
    } else if (style == 9) {
        float life = fract(h.y + t * (0.12 + 0.1 * h.z) * (0.7 + 0.5 * bands));
        vec3 base = vec3((h.x - 0.5) * 20.0, -0.4, 4.0 + g.x * 40.0);
        vec3 drift = vec3(sin(t * 0.7 + i) * 0.8, life * (5.0 + 4.0 * kick), cos(t * 0.5 + i * 1.3) * 0.8);
        position = base + drift;
        size = vec2(0.04 + 0.04 * g.y);
        color = mix(vec3(1.0, 0.55, 0.12), vec3(1.0, 0.18, 0.02), life);
        brightness = (1.0 - life) * (0.8 + 1.2 * kick + 0.6 * bands);
    } else if ((style == 7 || style == 21) && centres.length() > 0 && SP_FOCUS.w > 0.0) {
        int count = max(int(SP_FOCUS.w + 0.5), 1);
        vec4 centre = centres[gl_InstanceID % min(count, centres.length())];
        float angle = 6.2831 * h.x + pace * (0.3 + 0.4 * h.y);
        float radius = 0.3 + 1.4 * g.x * (1.0 + 0.6 * kick);
        position = centre.xyz + vec3(cos(angle) * radius, (g.y - 0.3) * 1.5 + 0.3 * sin(t + i), sin(angle) * radius);
        size = vec2(0.02 + 0.02 * h.z);
        color = mix(vec3(1.0, 0.85, 0.45), accent, 0.4);
        brightness = 0.35 + 0.6 * bands + 0.5 * kick;
    } else if (style == 17) {
        // Each arm is a band across its spiral, not a sheet on it: on one
        // curve the dust stood as a ribbon whose ends and folds, seen from the
        // side, showed as straight vertical edges. Its light also fades in
        // from the core's end and out at the rim.
        float arm = floor(h.x * 3.0);
        float across = fract(h.x * 3.0) - 0.5;
        float r = 4.0 + 40.0 * g.x;
        float angle = arm * 2.094 + r * 0.12 + pace * (0.6 / (1.0 + r * 0.05)) + across * 0.9;
        position = vec3(-8.0, 11.0, 65.0) + vec3(cos(angle) * r, (h.y - 0.5) * (2.0 + r * 0.08), sin(angle) * r);
        size = vec2(0.05 + 0.05 * g.z);
        color = mix(vec3(0.6, 0.75, 1.0), accent, h.z);
        float ends = smoothstep(4.0, 10.0, r) * (1.0 - smoothstep(32.0, 44.0, r));
        brightness = (0.3 + 0.5 * bands + 0.4 * kick) * ends * (1.0 - 1.6 * across * across);
    } else if (style == 23) {
        float shell = floor(h.x * 4.0);
        float radius = (3.0 + 1.5 * shell) * (1.0 + 0.15 * kick + 0.1 * SP_BANDS.x);
        float theta = 6.2831 * h.y + pace * (0.4 + 0.15 * shell);
        float phi = acos(2.0 * g.x - 1.0);
        position = vec3(0.0, 5.0, 22.0) + radius * vec3(sin(phi) * cos(theta), cos(phi), sin(phi) * sin(theta));
        size = vec2(0.12 + 0.08 * g.y);
        color = 0.55 + 0.45 * cos(6.2831 * (shell * 0.2 + vec3(0.0, 0.33, 0.67)));
        // The mids fill the pearls' light, the highs make it glint.
        brightness = 0.25 + 0.45 * SP_BANDS.y + 0.35 * highs + 0.4 * kick;
    } else {
        vec3 p = vec3(h.x * 50.0, h.y * 18.0 + sin(t * 0.3 + i) * 0.8, g.x * 70.0);
        // They drift sideways and come toward the camera as the journey travels
        // (the travelled distance is the music's phase at the default pace).
        p += vec3(SP_TRAVEL * 0.3, 0.0, -SP_TRAVEL * 0.5);
        position = wrapAround(p, focus, vec3(50.0, 18.0, 70.0));
        size = vec2(0.03 + 0.03 * g.y);
        brightness = 0.1 + 0.5 * highs + 0.3 * kick;
    }

    vec2 corner = corners[gl_VertexID % 6];
    float distance = max(length(position - SP_EYE), 1.0);
    vec2 extent = size * (1.0 + distance * 0.04);
    vec3 world = position + SP_RIGHT * corner.x * extent.x + SP_UP * corner.y * extent.y;
    world += stretch * (corner.y * 0.5 + 0.5);
    quad = corner;
    float fade = exp(-SP_FOG_DENSITY * distance * 2.0);
    tint = vec4(color * brightness * fade * (0.5 + SP_INTENSITY) * SP_DETAILS.y, 1.0);
    gl_Position = spatialProject(world);
}
