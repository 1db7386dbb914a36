#version 450 core
// Primordial Caldera (molten overhang): a lava sea under a volcanic sky. The
// splatted lava density (embers raining into the sea, molten currents) glows
// over a sea of drifting crust plates with molten lanes between them and dark
// islands rising as the music builds; the lava flow field bends the surface;
// the bass, kicks and the drop cue press the plates apart and flare the heat,
// and the pulses run through the molten light. The sourced layer texture and
// world material are laid in faintly where present.
// Bindings: uniform 0 the block, uniform 2 pulses, uniform 4 material,
// textures 0 flow, 1 density, 10 layer, 11 sky.

#include "vrama_particle_common.glsl"

// The economy's splats are drawn at half the density target's resolution
// into its first rows and columns.
#ifdef VRAMA_STYLE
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
    vec4 material;   // x material on, y geometry and z atmosphere detail scale, w supporting objects on
};
layout(binding = 0) uniform sampler2D flowTexture;
layout(binding = 1) uniform sampler2D densityTexture;
layout(binding = 10) uniform sampler2D layerTexture;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 colour;
#ifdef VRAMA_GRID_FLOW
#include "vrama_flow_grid.glsl"
#endif

vec3 lavaRamp(float heat)
{
    vec3 c = mix(vec3(0.02, 0.004, 0.003), vec3(0.55, 0.05, 0.01), smoothstep(0.0, 0.35, heat));
    c = mix(c, vec3(1.0, 0.38, 0.04), smoothstep(0.3, 0.7, heat));
    // The hottest lava stays yellow-orange: white would read as blown out.
    return mix(c, vec3(1.25, 0.75, 0.2), smoothstep(0.75, 1.4, heat));
}

void main()
{
    float t = worldTime();
    vec2 q = vec2(scenePosition.x * aspect(), scenePosition.y);
    // The flow field is far coarser than the picture and is filtered; it has
    // one level, and textureLod spares the per-pixel level of detail a plain
    // texture() works out.
#ifdef VRAMA_GRID_FLOW
    vec4 flow = gridFlow();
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
    float mass = d.r * 0.35 + d.g * 0.4;
    // 1 - exp(-x) saturating, through the reciprocal of exp(x)'s first four terms.
    float x = mass * (0.9 + 0.6 * parameterA());
    // Cooling takes the heat out of the lava as it runs.
    float heat = (1.0 - 1.0 / (1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0))))) * (0.8 + 0.5 * bands().x + 0.4 * kick() + 0.5 * cueDrives().x) *
                 (1.0 + 0.5 * (0.56 - moltenCooling()));
    // A lava sea under a volcanic sky. The sea fills the lower part of the
    // picture in perspective (its far edge a little below the middle): crust
    // plates drift on it, their cracks glowing, and dark islands stand out of
    // it, more of them as the music builds. Above, smoke rolls in a sky lit
    // from below by the sea. The splatted lava (the molten currents and the
    // embers raining from the sky into the sea) glows over both.
    float horizon = -0.18 + 0.02 * motionCamera().y;
    float below = horizon - q.y;
    vec3 c;
    if (below < 0.0) {
        float above = -below;
        vec2 smokePoint = vec2(q.x * 1.2 + t * 0.03, above * 2.4 - t * 0.04) + flow.xy * 0.8;
        float smoke = 0.5 * cornerNoise(smokePoint) + 0.25 * cornerNoise(smokePoint * 2.3 + 5.0) + 0.125;
        // The sea's light on the smoke's underside, strongest near the horizon.
        float underlight = max(1.0 - above * 1.6, 0.0);
        underlight *= underlight;
        c = mix(vec3(0.018, 0.011, 0.011), vec3(0.1, 0.045, 0.032), smoke) +
            vec3(0.5, 0.13, 0.025) * underlight * (0.35 + smoke) * (0.7 + 0.3 * bands().x + 0.4 * kick());
        c += lavaRamp(heat) * 0.8;   // embers in the air
    } else {
        float depth = 0.45 / (below + 0.04);
        vec2 sea = vec2(q.x * depth, depth) * 2.2 + flow.xy * 0.5 + vec2(0.0, t * 0.15);
        // Turbulence churns the crust plates.
        sea += vec2(sin(sea.y * 1.9 + t * 0.7), cos(sea.x * 1.6 - t * 0.5)) * 0.4 * (parameterB() - 0.2);
#ifdef VRAMA_GRID_FLOW
        // The economy's crust keeps the first two of the field's octaves and the
        // third's mean, so its cracks fall at the same level, less finely broken.
        float crust = 0.5 * cornerNoise(sea) + 0.25 * cornerNoise(mat2(1.6, 1.2, -1.2, 1.6) * sea) + 0.0625;
#else
        float crust = cornerFbm(sea);
#endif
        // Molten lanes between the plates, wider as the music presses on
        // them and narrower under a deeper crust; cooling dims them.
        float pressure = 0.45 * bands().x + 0.35 * kick() + 0.4 * cueDrives().x;
        float lane = 0.1 - 0.06 * crustDepth() + 0.08 * pressure;
        float open = smoothstep(0.5 - lane, 0.5, crust) * smoothstep(0.5 + lane, 0.5, crust);
        float seaHeat = 0.1 + 0.2 * crust + 0.55 * open * (0.776 + 0.7 * (0.56 - moltenCooling())) + 0.1 * pressure;
        float molten = max(heat * 0.8, seaHeat) + 0.4 * heat * open;
        c = lavaRamp(molten);
        // Islands of cooled rock, more of them as the set builds.
        float land = cornerNoise(vec2(q.x * depth * 0.9, depth * 1.3 + t * 0.15) + 13.0);
        float shore = 0.84 - 0.1 * cueDrives().y - 0.06 * bands().w;
        float island = smoothstep(shore, shore + 0.02, land);
        vec3 rock = vec3(0.028, 0.016, 0.013) * (0.7 + crust) + vec3(0.5, 0.12, 0.02) * (1.0 - smoothstep(shore + 0.02, shore + 0.07, land)) * 0.5;
        c = mix(c, rock, island);
        // Heat haze toward the far shore.
        c = mix(c, vec3(0.3, 0.08, 0.02), max(1.0 - below * 6.0, 0.0) * 0.5);
    }

    float ring = 0.0;
    float reach = length(q);
    // The four youngest live pulses (the backend orders them first), read
    // at fixed places: an idle or faded slot's ring is zero, and a software
    // rasteriser reads a slot chosen by a loop counter one pixel at a time.
    // An older ring has all but faded: at two rings a second the fifth has
    // gone, at four it keeps a sixteenth of its light.
    for (int i = 0; i < 4; ++i) ring += pulseRing(reach, pulses[i].timing, 1.0, 20.0, 2.0);
    // A pulse runs through the molten light as a surge of heat, never as a ring of its own.
    c *= 1.0 + ring * 0.5 * smoothstep(0.05, 0.4, heat);
    // The encounter rocks drift over the lava sea, lit from below by it.
    if (sourcedLayers()) c = overSourceLayer(c, texture(layerTexture, uv), material.w);
    colour = vec4(max(c, vec3(0.0)), 1.0);
}
