#version 450 core
// The high-fidelity enhancement of an authored world: the base picture with
// light from the luminous volume (a short march through it), the sheen of the
// material field and the glow of the frame's forces laid over it, each look
// (hfTime.w, the scene style) with its own accents. The base always shows
// through: with silence and no drives the result stays close to it.
//
// Texture 0 the base picture, texture 1 the luminous volume, uniform block 0,
// storage buffer 1 the material field (three vec4 per cell, see vrama_hf_surface.glsl).

#define VRAMA_HF_UNIFORMS_BINDING 0
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_volume.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D baseScene;
layout(binding = 1) uniform sampler3D luminousVolume;
layout(std430, binding = 1) readonly buffer Material { vec4 cells[]; };

const int styleSilk = 2, styleWeather = 3, styleHorizon = 5, styleVeins = 6, styleWinter = 7, styleEmber = 8,
          styleBloom = 9, styleCathedral = 10, styleGeometry = 11, styleVector = 12, styleStorm = 13,
          styleSingularity = 14, styleAbyssal = 15, styleHelios = 17, styleMolten = 18, styleTidal = 19,
          styleSalute = 20;

vec3 finite3(vec3 v) { return clamp(hfFinite(vec4(v, 0.0)).xyz, vec3(0.0), vec3(64.0)); }

// The material cell under a screen point: state (heat, crust, height, glow) and flow.
void materialAt(vec2 p, out vec4 state, out vec4 flow)
{
    uvec2 grid = max(hfSurfaceGrid.xy, uvec2(1u));
    uvec2 cell = min(uvec2(clamp(p, vec2(0.0), vec2(1.0)) * vec2(grid)), grid - 1u);
    uint index = (cell.y * grid.x + cell.x) * 3u;
    if (index + 2u >= uint(cells.length())) {
        state = vec4(0.0);
        flow = vec4(0.0);
        return;
    }
    state = hfFinite(cells[index]);
    flow = hfFinite(cells[index + 1u]);
}

vec3 styleTint(int style)
{
    switch (style) {
    case styleMolten: case styleEmber: case styleHelios: return vec3(1.0, 0.45, 0.16);
    case styleWinter: return vec3(0.72, 0.82, 1.0);
    case styleTidal: return vec3(0.35, 0.75, 1.0);
    case styleSingularity: case styleHorizon: return vec3(0.8, 0.55, 1.0);
    case styleStorm: case styleVeins: return vec3(0.55, 0.7, 1.0);
    case styleAbyssal: return vec3(0.2, 0.8, 0.85);
    case styleSalute: case styleBloom: return vec3(1.0, 0.5, 0.85);
    case styleCathedral: case styleVector: case styleGeometry: return vec3(0.4, 1.0, 0.8);
    default: return vec3(0.85, 0.75, 1.0);
    }
}

// Light gathered along a short ray through the volume, front to back. At the
// lowest atmosphere four samples: on a software rasteriser each sample of the
// whole picture costs some 3 to 5 ms at 1280 x 720, and with fewer the
// economy picture no longer reads as the standard one.
vec3 marchVolume(vec2 p, vec3 tint)
{
    if (hfView.w < 0.5) return vec3(0.0);
    int level = int(clamp(hfView.z, 1.0, 4.0));
    int steps = level == 1 ? 4 : 4 + 2 * level;
    vec3 light = vec3(0.0);
    float transmittance = 1.0;
    for (int i = 0; i < steps; ++i) {
        float depth = (float(i) + 0.5) / float(steps);
        vec4 sample3 = hfFinite(hfVolumeFiltered(luminousVolume, vec3(p.x, 1.0 - p.y, depth)));
        float amount = clamp(sample3.a, 0.0, 4.0) / float(steps);
        light += transmittance * amount * (max(sample3.rgb, vec3(0.0)) + 0.25 * tint);
        transmittance *= exp(-1.4 * amount);
    }
    return light;
}

// The forces' glow: three drifting centres, as the force bus places them,
// lit by the pulse lanes (the composite reads the lanes, not the bus).
float forceGlow(vec2 p, vec4 pulses)
{
    vec2 q = vec2((p.x * 2.0 - 1.0) * hfView.x, 1.0 - p.y * 2.0);
    float glow = 0.0;
    for (int i = 0; i < 3; ++i) {
        float a = hfTime.x * (0.21 + 0.07 * float(i)) + float(i) * 2.094;
        vec2 centre = 0.55 * vec2(cos(a) * hfView.x, sin(a * 1.3));
        float d = length(q - centre);
        glow += exp(-d * d * 9.0) * pulses[i];
    }
    return glow;
}

void main()
{
    vec2 p = uv;
#ifdef VRAMA_STYLE
    // Compiled for one look, the other looks' code is left out.
    const int style = int(VRAMA_STYLE);
#else
    int style = hfLook();
#endif
    vec4 bands = clamp(hfFinite(hfBands), vec4(0.0), vec4(2.0));
    vec4 pulses = clamp(hfFinite(hfPulses), vec4(0.0), vec4(2.0));
    vec3 drives = clamp(hfFinite(hfDrives).xyz, vec3(0.0), vec3(1.5));
    float level = clamp(hfTime.z, 0.0, 1.5);
    float energy = clamp(0.55 * level + 0.3 * bands.w + 0.45 * pulses.x + 0.25 * pulses.y, 0.0, 2.0);
    float cue = drives.x * 0.35 + drives.y * 0.6 + drives.z * 0.45;
    float glowGain = clamp(hfGlowResolve.x, 0.0, 2.0);
    vec3 tint = styleTint(style);

    // Heat shimmer and wave motion bend where the base is read.
    vec2 bend = vec2(0.0);
    vec4 state, flow;
    materialAt(p, state, flow);
    if (style == styleMolten)
        bend = 0.004 * (0.3 + energy) * vec2(sin(p.y * 60.0 + hfTime.x * 5.0), 0.0) * clamp(state.x, 0.0, 1.5);
    else if (style == styleTidal)
        bend = 0.003 * hfMaterial.x * vec2(0.0, sin(p.x * 40.0 + hfTime.x * 2.0)) * (0.4 + bands.x);
    vec3 base = finite3(textureLod(baseScene, clamp(p + bend, vec2(0.0), vec2(1.0)), 0.0).rgb);

    vec3 volumeLight = marchVolume(p, tint) * (0.2 + 0.5 * energy) * glowGain;
    vec3 accent = vec3(0.0);
    float heat = clamp(state.x / 4.0, 0.0, 1.0);
    float sheen = clamp(state.w, 0.0, 2.0);

    if (style == styleMolten) {
        // Crust cracks glow with heat; the flow brightens on the low band.
        float crack = heat * (1.0 - clamp(state.y, 0.0, 1.0));
        accent = vec3(1.0, 0.36, 0.08) * crack * (0.6 + bands.x) * hfMaterial.x + vec3(1.0, 0.6, 0.2) * sheen * 0.15;
    } else if (style == styleWinter) {
        // Snow gathers on upward faces under moonlight.
        float lum = dot(base, vec3(0.2126, 0.7152, 0.0722));
        float gather = clamp(hfMaterial.y, 0.0, 1.5) * smoothstep(0.55, 0.95, 1.0 - p.y + 0.2 * state.z);
        float flake = step(0.985 - 0.01 * bands.z, hfHash(floor(p * vec2(320.0, 180.0)) + floor(hfTime.x * 6.0)));
        accent = vec3(0.85, 0.9, 1.0) * (gather * (0.12 + 0.2 * lum) + flake * (0.3 + pulses.z)) * hfMaterial.w
                 + vec3(0.5, 0.6, 0.9) * hfMaterial.z * 0.2 * sheen;
    } else if (style == styleTidal) {
        // Foam on the crests, and glitter where the sun catches the waves.
        float wave = sin(p.x * 30.0 * hfMaterial.x + hfTime.x * 1.7 + state.z * 4.0);
        float foam = smoothstep(0.82, 1.0, wave) * (0.3 + bands.x + pulses.x);
        float glitter = step(0.992, hfHash(floor(p * vec2(480.0, 270.0)) + floor(hfTime.x * 12.0))) * hfMaterial.w;
        accent = vec3(0.9, 0.97, 1.0) * foam * 0.35 + vec3(1.0, 0.85, 0.55) * glitter * (0.6 + bands.z);
    } else if (style == styleSingularity || style == styleHorizon) {
        // A halo drawn into the centre.
        vec2 q = vec2((p.x - 0.5) * hfView.x, p.y - 0.5);
        float r = length(q);
        float halo = exp(-pow((r - 0.22 + 0.05 * pulses.x) * 9.0, 2.0));
        float pull = 0.5 + 0.5 * sin(atan(q.y, q.x) * 6.0 - hfTime.x * 2.0 + 1.0 / max(r, 0.05));
        accent = tint * halo * (0.35 + energy) * (0.6 + 0.4 * pull);
    } else {
        // A luminous haze with force-lit accents.
        // Kept low so a night scene stays dark between hits.
        float haze = 0.03 + 0.05 * smoothstep(0.2, 1.0, p.y);
        accent = tint * (haze * energy + 0.1 * sheen * hfMaterial.z);
    }

    vec3 forces = tint * forceGlow(p, pulses) * 0.3 * glowGain;
    vec3 lift = tint * cue * 0.18;
    vec3 added = volumeLight + accent * (0.4 + 0.6 * hfMaterial.x) + forces + lift;
    color = vec4(finite3(base + added), 1.0);
}
