#version 450 core
// Molten overhang: turns the splatted lava density into molten rock under a
// dark overhang. Thick, hot lava glows yellow-white in its channels and
// cools through orange and red into a black crust whose cracks still glow;
// the lava flow field bends the surface; kicks and the drop cue flare the
// heat and the pulses run through the crust. The sourced layer texture and
// world material are laid in faintly where present.
// Bindings: uniform 0 the block, uniform 2 pulses, uniform 4 material,
// textures 0 flow, 1 density, 10 layer, 11 sky.

#include "vrama_particle_common.glsl"

// The economy's copy for the rows below the overhang's lowest edge, and its
// splats drawn at half the density target's resolution into its first rows
// and columns.
#ifdef VRAMA_STYLE
#if (VRAMA_STYLE & 2048u) != 0u
#define VRAMA_BELOW_ROOF
#endif
#if (VRAMA_STYLE & 4096u) != 0u
#define VRAMA_HALF_DENSITY
#endif
#endif

struct Pulse {
    vec4 timing;
    vec4 spatial;
};
layout(std140, binding = 2) uniform PersistentPulses {
    Pulse pulses[12];
};
layout(std140, binding = 4) uniform Material {
    vec4 material;
};
layout(binding = 0) uniform sampler2D flowTexture;
layout(binding = 1) uniform sampler2D densityTexture;
layout(binding = 10) uniform sampler2D layerTexture;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 colour;
#ifdef VRAMA_GRID_FLOW
layout(location = 2) in vec4 cornerFlow;
#endif

vec3 lavaRamp(float heat)
{
    vec3 c = mix(vec3(0.02, 0.004, 0.003), vec3(0.55, 0.05, 0.01), smoothstep(0.0, 0.35, heat));
    c = mix(c, vec3(1.0, 0.38, 0.04), smoothstep(0.3, 0.7, heat));
    return mix(c, vec3(1.4, 1.05, 0.55), smoothstep(0.75, 1.3, heat));
}

// Value noise along one line: the roof's edge needs nothing more.
float lineNoise(float x)
{
    float i = floor(x);
    float f = fract(x);
    return mix(hash11(i), hash11(i + 1.0), f * f * (3.0 - 2.0 * f));
}

// Three octaves along the roof, as jagged as a field's but at a third of the cost.
float roofProfile(float x)
{
    return 0.5 * lineNoise(x) + 0.25 * lineNoise(x * 2.0 + 17.0) + 0.125 * lineNoise(x * 4.0 + 31.0);
}

void main()
{
    float t = worldTime();
    vec2 q = vec2(scenePosition.x * aspect(), scenePosition.y);
    // The flow field is far coarser than the picture and is filtered; it has
    // one level, and textureLod spares the per-pixel level of detail a plain
    // texture() works out.
#ifdef VRAMA_GRID_FLOW
    vec4 flow = cornerFlow;
#else
    vec4 flow = textureLod(flowTexture, uv, 0.0);
#endif
    flow = flow / (1.0 + abs(flow));
    // The density target is drawn upright; its rows run upwards like the
    // picture's. It is at most the picture's size and its splats are smooth
    // over dozens of texels, so the nearest texel serves: a filtered read
    // costs a software rasteriser four.
    vec2 densityCoordinate = vec2(uv.x, 1.0 - uv.y) + flow.xy * 0.02;
#ifdef VRAMA_HALF_DENSITY
    ivec2 densitySize = (textureSize(densityTexture, 0) + 1) / 2;
#else
    ivec2 densitySize = textureSize(densityTexture, 0);
#endif
    vec4 d = texelFetch(densityTexture, clamp(ivec2(densityCoordinate * vec2(densitySize)), ivec2(0), densitySize - 1), 0);
    float crustDepth = lanes[24].z;   // cooling
    float mass = d.r * 0.35 + d.g * 0.4;
    // 1 - exp(-x) saturating, through the reciprocal of exp(x)'s first four terms.
    float x = mass * (0.9 + 0.6 * parameterA());
    float heat = (1.0 - 1.0 / (1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0))))) * (0.8 + 0.5 * bands().x + 0.4 * kick() + 0.5 * cueDrives().x);
    vec2 crustPoint = q * 6.0 + flow.xy * 3.0 + vec2(0.0, t * 0.05);
#ifdef VRAMA_GRID_FLOW
    // The economy's crust keeps the first two of the field's octaves and the
    // third's mean, so its cracks fall at the same level, less finely broken.
    float crust = 0.5 * cornerNoise(crustPoint) + 0.25 * cornerNoise(mat2(1.6, 1.2, -1.2, 1.6) * crustPoint) + 0.0625;
#else
    float crust = cornerFbm(crustPoint);
#endif
    float cracks = smoothstep(0.06, 0.0, abs(crust - 0.5)) * (0.5 + 0.5 * bands().y);
    heat *= mix(1.0, 0.55 + 0.45 * crust, crustDepth);
    vec3 c = lavaRamp(heat) + vec3(0.9, 0.25, 0.03) * cracks * smoothstep(0.05, 0.3, heat);

    // The overhang: a jagged roof of dark rock whose underside glows with the lava's light.
#ifndef VRAMA_BELOW_ROOF
    float roof = 0.78 + 0.08 * roofProfile(q.x * 2.5) + 0.05 * lineNoise(q.x * 11.0 + 7.0);
    // The rock's grain reuses the crust field: every pixel pays for each noise a
    // software rasteriser meets, roof or not.
    if (q.y > roof) c = vec3(0.025, 0.012, 0.01) * (0.6 + crust) + vec3(0.6, 0.15, 0.02) * (0.15 + 0.3 * heat);
#endif
    // A floor of cooled basalt where no lava lies.
    // Its glow falls off as an eighth power, close to exp(-10 d) and cheaper.
    float floorFall = max(1.0 - abs(q.y + 0.92) * 1.25, 0.0);
    floorFall *= floorFall;
    floorFall *= floorFall;
    float floorGlow = floorFall * floorFall * (0.1 + heat);
    c += vec3(0.35, 0.08, 0.01) * floorGlow * 0.3;

    float ring = 0.0;
    float reach = length(q);
    // The four youngest live pulses (the backend orders them first), read
    // at fixed places: an idle or faded slot's ring is zero, and a software
    // rasteriser reads a slot chosen by a loop counter one pixel at a time.
    // An older ring has all but faded: at two rings a second the fifth has
    // gone, at four it keeps a sixteenth of its light.
    for (int i = 0; i < 4; ++i) ring += pulseRing(reach, pulses[i].timing, 1.0, 20.0, 2.0);
    c += vec3(1.0, 0.35, 0.05) * ring * 0.25 * (0.3 + heat);
    if (sourcedLayers()) c += texture(layerTexture, uv).rgb * 0.12 * material.x;
    colour = vec4(max(c, vec3(0.0)), 1.0);
}
