#version 450 core
// The full-screen background behind a particle world, chosen by the world
// code: a deep nebula (universe), a blue-shifted tunnel glow (hyperdrive),
// churning storm clouds lit by lightning and stirred by the flow field
// (weather god: rolling grassland under a stormy sky, the wind sending waves
// of light through the grass and the sun bursting through the clouds with
// the music), a dusk sky (murmuration), a night harbour whose water
// mirrors the firework records the simulation writes (salute), a warm night
// above a fire (embers), a dark void of drifting dust and flow-field eddies
// (genesis) and cooling rock (molten, when drawn without its molten passes).
// The world material and layer texture (sourced meshes, when a world has
// them) are laid in where they exist.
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
    vec4 material;   // x material on, y geometry and z atmosphere detail scale, w supporting objects on
};
layout(binding = 0) uniform sampler2D flowTexture;
layout(binding = 10) uniform sampler2D layerTexture;
layout(binding = 11) uniform sampler2D skyTexture;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 colour;
#ifdef VRAMA_GRID_FLOW
#include "vrama_flow_grid.glsl"
#endif

// Rolling grassland under a stormy sky. Hills close the field at a horizon
// just below the middle; the grass is rows of fine blades that lean with the
// wind, and gusts run across the field as waves of lighter, flattened grass.
// Cloud shadows drift over it; kicks and drops break the sun through the
// clouds, lighting sky and field; onsets fork lightning in the clouds.
vec3 grassland(vec2 q, float t, vec2 flow, vec4 b)
{
    float wind = 0.4 + 0.8 * parameterB() + 0.5 * b.x + 0.4 * kick();
    float burst = 0.25 + 1.3 * kick() + 0.9 * cueDrives().x + 0.4 * beatFlash();
    vec2 sun = vec2(0.55 * sin(t * 0.04) * aspect(), 0.58);
    float horizon = -0.12 + 0.06 * sin(q.x * 1.4 + 0.6) + 0.035 * sin(q.x * 3.3 + 2.0);
    if (q.y > horizon) {
        float clouds = cornerFbm(q * vec2(1.0, 2.1) + vec2(t * 0.05 * wind, 0.0) + flow * 1.5);
        // Cloud depth and storm density darken the cover.
        float cover = smoothstep(0.3, 0.7, clouds) * (0.45 + 0.7 * parameterA()) * (0.62 + 0.62 * density());
        vec3 sky = mix(vec3(0.32, 0.48, 0.7), vec3(0.13, 0.15, 0.2), cover);
        sky = mix(sky, vec3(0.55, 0.6, 0.65), exp(-(q.y - horizon) * 7.0) * 0.6);   // haze at the horizon
        float gap = 1.0 - cover;
        float toSun = length(q - sun);
        float toSunFall = max(1.0 - toSun * 0.8, 0.0);
        sky += vec3(1.0, 0.86, 0.58) * gap * (toSunFall * toSunFall * 0.35 * burst + exp(-toSun * 22.0) * 2.0);
        // Now and then an onset forks lightning through the darkest cloud and
        // flashes the cloud around it; "lightning" makes the strikes more
        // frequent and brighter.
        // The sky is a row of storm cells, each striking on its own beat.
        float cell = floor(q.x * 1.4 + 3.0);
        float window = t * 4.0 + hash11(cell * 3.7);
        float strike = step(0.92 - 0.5 * parameterC(), hash21(vec2(cell, floor(window)))) * onset() * parameterC();
        float bolt = strike * smoothstep(0.008, 0.0, abs(clouds - 0.6 - 0.05 * sin(t * 7.0))) * smoothstep(0.6, 0.9, cover);
        sky += vec3(0.5, 0.55, 0.7) * strike * smoothstep(0.3, 0.8, cover) * (1.0 - 0.7 * fract(window));
        // Rain veils the sky grey as the precipitation thickens.
        sky = mix(sky, vec3(0.36, 0.39, 0.44), max(0.4 * parameterD() - 0.23, 0.0) * cover);
        return sky + vec3(0.7, 0.75, 1.0) * bolt;
    }
    // The field, nearer rows lower down.
    float below = horizon - q.y;
    float depth = 0.35 / (below + 0.04);
    vec2 ground = vec2(q.x * depth, depth);
    // Integer-hash noises throughout: a software rasteriser pays for every one at every pixel of the field.
    vec2 gustPoint = vec2(ground.x * 0.3 - t * 0.8 * wind, ground.y * 0.45 + flow.x);
    float gust = 0.65 * cornerNoise(gustPoint) + 0.35 * cornerNoise(gustPoint * 2.1 + 3.7);
    float wave = smoothstep(0.45, 0.78, gust);
    // Rows of blades: each row's blades lean by the wind toward their tips.
    float rowScale = 30.0 + 90.0 * below;
    float row = q.y * rowScale;
    float tip = 1.0 - fract(row);
    float lean = (0.3 + 0.9 * wave) * wind * tip * tip / rowScale * 3.0;
    float blades = cornerNoise(vec2((q.x + lean) * rowScale * 3.0, floor(row) * 1.7));
    blades = smoothstep(0.25, 0.85, blades) * (0.55 + 0.45 * tip);
    vec3 grass = mix(vec3(0.05, 0.14, 0.03), vec3(0.3, 0.5, 0.12), blades);
    grass = mix(grass, vec3(0.48, 0.6, 0.24), wave * 0.45);   // flattened grass shows its paler side
    float shade = cornerNoise(ground * 0.08 + vec2(t * 0.07 * wind, 0.0));
    float sunlit = smoothstep(0.42, 0.62, shade);
    grass *= (0.45 + 0.5 * sunlit) * (1.0 + 0.25 * burst * sunlit);
    return mix(grass, vec3(0.45, 0.52, 0.55), exp(-below * 9.0) * 0.7);   // distance haze
}

// The light of every burst in the air: under the waterline its reflection in
// the water, above it the glow of the smoke the bursts leave, as thick as
// "smoke" says. A software rasteriser runs each pass of a loop for the whole
// block of pixels and leaves the loop once no pixel is still in it; so an
// inner loop steps past resting slots at the cost of the test alone, and a
// burst's light (worked out by its launcher) is added once per slot in the
// air. Without smoke a pixel above the water starts past the last slot: a
// block of sky pays for one pass.
vec3 burstLight(vec2 q, float waterline, float smoke)
{
    vec3 light = vec3(0.0);
    bool water = q.y <= waterline;
    vec2 at = water ? vec2(q.x, 2.0 * waterline - q.y) : q;
    vec2 spread = water ? vec2(6.0, 0.6) : vec2(2.5, 2.5);
    float weight = water ? 0.08 : 0.03 * smoke;
    uint slot = water || smoke > 0.01 ? 0u : fireworkSlots;
    while (true) {
        while (slot < fireworkSlots && fireworks[slot].glow == 0u) ++slot;
        if (slot >= fireworkSlots) break;
        vec4 glow = unpackUnorm4x8(fireworks[slot].glow);
        vec2 m = at - fireworks[slot].burst.xy;
        light += glow.rgb * (glow.a * weight / (dot(m * m, spread) + 0.04));
        ++slot;
    }
    return light;
}

vec3 harbour(vec2 q, float t)
{
    vec3 sky = mix(vec3(0.01, 0.012, 0.04), vec3(0.03, 0.02, 0.08), q.y * 0.5 + 0.5);
    float waterline = -0.55;
    float smoke = fireworkSmoke();
    vec3 light = burstLight(q, waterline, smoke);
    if (q.y > waterline) {
        // A skyline of quays with lit windows; the sparks light the drifting smoke above it.
        float roofs = waterline + 0.05 + 0.08 * step(0.5, valueNoise(vec2(q.x * 9.0, 0.0))) * valueNoise(vec2(q.x * 31.0, 1.0));
        float windows = step(0.93, hash21(floor(q * vec2(90.0, 120.0))));
        if (q.y < roofs) return vec3(0.004) + windows * vec3(0.5, 0.35, 0.15) * 0.3;
        if (smoke > 0.01) sky += light * (0.45 + 0.55 * valueNoise(q * vec2(2.2, 3.4) + vec2(t * 0.06, t * 0.02)));
        return sky;
    }
    float ripple = valueNoise(vec2(q.x * 14.0, q.y * 60.0 - t * 1.2)) * (0.6 + bands().x);
    return sky * 0.4 + light * (0.45 + 0.5 * ripple);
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
    vec4 flow = gridFlow();
#else
    vec4 flow = worldHasFlow(code) ? textureLod(flowTexture, uv, 0.0) : vec4(0.0);
#endif
    flow = flow / (1.0 + abs(flow));
    vec3 c;
    if (code == worldUniverse) {
        float n = fbm(q * 1.3 + vec2(t * 0.01, 0.0) + motionCamera().xy * 0.1);
        float fine = valueNoise(q * 5.1 - t * 0.02);
        c = mix(vec3(0.004, 0.006, 0.02), vec3(0.07, 0.03, 0.12), n * n) + vec3(0.02, 0.04, 0.09) * fine * n * (0.5 + b.y);
        c *= 1.1 + 0.8 * b.w + 0.8 * kick();   // the nebula stays in view when the music rests
    } else if (code == worldHyperdrive) {
        float r = length(q);
        // The tunnel's glow is the light of the stars too far ahead to tell
        // apart, so it thickens with the star density (as at density 0.5 at
        // its default) and shines as far as the glow sets.
        c = vec3(0.005, 0.01, 0.03) + vec3(0.08, 0.12, 0.35) * exp(-r * 3.0) * (0.6 + b.x + 0.6 * kick() + cueDrives().x) * hyperdriveTunnelLight();
    } else if (code == worldWeatherGod) {
        c = grassland(q, t, flow.xy, b) * (0.8 + 0.3 * b.w);
        // The sourced tufts bend over the painted field, in front of it.
        if (sourcedLayers()) c = overSourceLayer(c, texture(layerTexture, uv), material.w);
    } else if (code == worldMurmuration) {
        float h = q.y * 0.5 + 0.5;
        c = mix(vec3(0.55, 0.22, 0.12), vec3(0.05, 0.06, 0.16), smoothstep(0.0, 1.0, h)) * (0.55 + 0.3 * b.w);
        // The afterglow over the horizon swells with the bass.
        c += vec3(0.9, 0.5, 0.25) * exp(-abs(q.y + 0.7) * 6.0) * 0.3 * (0.55 + 0.35 * b.x);
    } else if (code == worldSalute) {
        c = harbour(q, t);
    } else if (code == worldEmbers) {
        float fire = exp(-(q.y + 1.0) * 2.5) * (0.5 + 0.6 * b.x + 0.4 * kick());
        c = vec3(0.012, 0.006, 0.01) + vec3(0.6, 0.18, 0.04) * fire * (0.6 + 0.4 * fbm(vec2(q.x * 3.0, q.y * 2.0 - t)));
    } else if (code == worldGenesis) {
        // The void drifts past the camera more slowly than the matter.
        vec2 v = q - genesisCamera(t) * 0.5;
        float dust = cornerNoise(v * 2.2 + flow.xy * 4.0 + t * 0.02) * 0.7 + 0.3 * cornerNoise(v * 6.3 - t * 0.03);
        c = vec3(0.006, 0.004, 0.014) + vec3(0.12, 0.06, 0.2) * dust * dust * (0.6 + b.y) + vec3(0.2, 0.1, 0.05) * flow.b * 0.3;
        // Sheets of plasma fold through the void: thin bright veils where a
        // stretched noise crosses its middle, lit by the energy.
        float fold = cornerNoise(vec2(v.x * 0.9 + v.y * 0.5, v.y * 3.2 - v.x * 0.8) + flow.xy * 2.0 + t * 0.05);
        float sheet = max(1.0 - abs(fold - 0.5) * 9.0, 0.0);
        c += vec3(0.32, 0.12, 0.45) * sheet * sheet * plasmaSheets() * (0.5 + 0.5 * b.w) * (0.5 + 0.61 * genesisEnergy());
    } else {
        float rock = fbm(q * 3.0);
        c = vec3(0.03, 0.012, 0.01) * (0.5 + rock) + vec3(0.4, 0.08, 0.01) * flow.b * 0.3;
        if (sourcedLayers()) c = overSourceLayer(c, texture(layerTexture, uv), material.w);
    }
    if (sourcedLayers()) c += texture(skyTexture, uv).rgb * 0.02 * material.x;
    colour = vec4(max(c, vec3(0.0)), 1.0);
}
