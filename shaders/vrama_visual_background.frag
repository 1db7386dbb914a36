#version 450 core
// The full-screen background behind a particle world, chosen by the world
// code: a deep nebula (universe), a blue-shifted tunnel glow (hyperdrive),
// churning storm clouds lit by lightning and stirred by the flow field
// (weather god), a dusk sky (murmuration), a night harbour whose water
// mirrors the firework records the simulation writes (salute), a warm night
// above a fire (embers), a dark void of drifting dust and flow-field eddies
// (genesis) and cooling rock (molten, when drawn without its molten passes).
// Pulses ripple across the picture; the world material and layer texture
// (sourced meshes, when a world has them) are laid in where they exist.
// Bindings: uniform 0 the block, uniform 1 firework records, uniform 2 pulses,
// uniform 4 material, textures 0 flow, 10 layer, 8 9 11 material.

#include "vrama_particle_common.glsl"

// The records reach this stage as a uniform block: a software rasteriser
// reads a storage block one pixel at a time but a uniform block a whole
// block of pixels at once.
layout(std140, binding = 1) uniform Fireworks {
    FireworkRecord fireworks[fireworkSlots];
};
struct Pulse {
    vec4 timing;
    vec4 spatial;
};
layout(std140, binding = 2) uniform PersistentPulses {
    Pulse pulses[12];
};
layout(std140, binding = 4) uniform Material {
    vec4 material;   // x enabled 0 or 1, y texture size
};
layout(binding = 0) uniform sampler2D flowTexture;
layout(binding = 10) uniform sampler2D layerTexture;
layout(binding = 11) uniform sampler2D skyTexture;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 colour;
#ifdef VRAMA_GRID_FLOW
layout(location = 2) in vec4 cornerFlow;
#endif

float pulseRipples(vec2 q)
{
    float sum = 0.0;
    float reach = length(q);
    // The four youngest live pulses (the backend orders them first), read
    // at fixed places: an idle or faded slot's ring is zero, and a software
    // rasteriser reads a slot chosen by a loop counter one pixel at a time.
    // An older ring has all but faded: at two rings a second the fifth has
    // gone, at four it keeps a sixteenth of its light.
    for (int i = 0; i < 4; ++i) sum += pulseRing(reach, pulses[i].timing, 0.9, 24.0, 2.0);
    return sum;
}

// The water's reflection of every burst in the air. A software rasteriser
// runs each pass of a loop for the whole block of pixels and leaves the loop
// once no pixel is still in it; so an inner loop steps past resting slots
// at the cost of the test alone, and a burst's light (worked out by its
// launcher) is added once per slot in the air. A pixel above the water
// starts past the last slot: a block of sky pays for one pass.
vec3 mirroredBursts(vec2 q, float waterline)
{
    vec3 mirrored = vec3(0.0);
    float mirrorY = 2.0 * waterline - q.y;
    uint slot = q.y <= waterline ? 0u : fireworkSlots;
    while (true) {
        while (slot < fireworkSlots && fireworks[slot].glow == 0u) ++slot;
        if (slot >= fireworkSlots) break;
        vec4 glow = unpackUnorm4x8(fireworks[slot].glow);
        vec2 m = vec2(q.x, mirrorY) - fireworks[slot].burst.xy;
        mirrored += glow.rgb * (glow.a * 0.08 / (m.x * m.x * 6.0 + m.y * m.y * 0.6 + 0.04));
        ++slot;
    }
    return mirrored;
}

vec3 harbour(vec2 q, float t)
{
    vec3 sky = mix(vec3(0.01, 0.012, 0.04), vec3(0.03, 0.02, 0.08), q.y * 0.5 + 0.5);
    float waterline = -0.55;
    vec3 mirrored = mirroredBursts(q, waterline);
    if (q.y > waterline) {
        // A skyline of quays with lit windows; the sparks themselves light the sky.
        float roofs = waterline + 0.05 + 0.08 * step(0.5, valueNoise(vec2(q.x * 9.0, 0.0))) * valueNoise(vec2(q.x * 31.0, 1.0));
        float windows = step(0.93, hash21(floor(q * vec2(90.0, 120.0))));
        return q.y < roofs ? vec3(0.004) + windows * vec3(0.5, 0.35, 0.15) * 0.3 : sky;
    }
    float ripple = valueNoise(vec2(q.x * 14.0, q.y * 60.0 - t * 1.2)) * (0.6 + bands().x);
    return sky * 0.4 + mirrored * (0.45 + 0.5 * ripple);
}

void main()
{
    int code = worldCode();
    float t = worldTime();
    vec2 q = vec2(scenePosition.x * aspect(), scenePosition.y);
    vec4 b = bands();
    // The field's velocity and dye, softly bounded whatever the solver's scale.
    // One level: the level of detail a plain texture() works out per pixel
    // would always be 0.
#ifdef VRAMA_GRID_FLOW
    vec4 flow = cornerFlow;
#else
    vec4 flow = worldHasFlow(code) ? textureLod(flowTexture, uv, 0.0) : vec4(0.0);
#endif
    flow = flow / (1.0 + abs(flow));
    vec3 c;
    if (code == worldUniverse) {
        float n = fbm(q * 1.3 + vec2(t * 0.01, 0.0) + motionCamera().xy * 0.1);
        float fine = valueNoise(q * 5.1 - t * 0.02);
        c = mix(vec3(0.004, 0.006, 0.02), vec3(0.07, 0.03, 0.12), n * n) + vec3(0.02, 0.04, 0.09) * fine * n * (0.5 + b.y);
        c *= 0.6 + 0.8 * b.w + 0.8 * kick();
    } else if (code == worldHyperdrive) {
        float r = length(q);
        c = vec3(0.005, 0.01, 0.03) + vec3(0.08, 0.12, 0.35) * exp(-r * 3.0) * (0.6 + b.x + 0.6 * kick() + cueDrives().x);
    } else if (code == worldWeatherGod) {
        vec2 drift = flow.xy * 2.0;
        float clouds = fbm(q * 1.6 + drift + vec2(t * 0.05 * (0.5 + parameterB()), 0.0));
        // A bolt's branches come from the cloud field itself: no second noise per pixel.
        float bolt = onset() * parameterC() * smoothstep(0.02, 0.0, abs(clouds - 0.5 - 0.1 * sin(t * 7.0)));
        c = mix(vec3(0.02, 0.025, 0.04), vec3(0.22, 0.25, 0.32), clouds * parameterA() * 1.3) * (0.6 + 0.6 * b.w);
        c += vec3(0.55, 0.6, 1.0) * bolt * 0.8 + vec3(0.3, 0.35, 0.5) * flow.a * 0.2;
        if (sourcedLayers()) c += texture(layerTexture, uv).rgb * 0.15 * material.x;
    } else if (code == worldMurmuration) {
        float h = q.y * 0.5 + 0.5;
        c = mix(vec3(0.55, 0.22, 0.12), vec3(0.05, 0.06, 0.16), smoothstep(0.0, 1.0, h)) * (0.55 + 0.3 * b.w);
        c += vec3(0.9, 0.5, 0.25) * exp(-abs(q.y + 0.7) * 6.0) * 0.3;
    } else if (code == worldSalute) {
        c = harbour(q, t);
    } else if (code == worldEmbers) {
        float fire = exp(-(q.y + 1.0) * 2.5) * (0.5 + 0.6 * b.x + 0.4 * kick());
        c = vec3(0.012, 0.006, 0.01) + vec3(0.6, 0.18, 0.04) * fire * (0.6 + 0.4 * fbm(vec2(q.x * 3.0, q.y * 2.0 - t)));
    } else if (code == worldGenesis) {
        float dust = cornerNoise(q * 2.2 + flow.xy * 4.0 + t * 0.02) * 0.7 + 0.3 * cornerNoise(q * 6.3 - t * 0.03);
        c = vec3(0.006, 0.004, 0.014) + vec3(0.12, 0.06, 0.2) * dust * dust * (0.6 + b.y) + vec3(0.2, 0.1, 0.05) * flow.b * 0.3;
    } else {
        float rock = fbm(q * 3.0);
        c = vec3(0.03, 0.012, 0.01) * (0.5 + rock) + vec3(0.4, 0.08, 0.01) * flow.b * 0.3;
        if (sourcedLayers()) c += texture(layerTexture, uv).rgb * 0.15 * material.x;
    }
    if (sourcedLayers()) c += texture(skyTexture, uv).rgb * 0.02 * material.x;
    c += vec3(0.25, 0.3, 0.5) * pulseRipples(q) * 0.3;
    colour = vec4(max(c, vec3(0.0)), 1.0);
}
