// The scene of the four cinematic worlds, shaded per pixel along the camera
// ray: 2 obsidian-dunes (black-glass dunes under a dusk sky, with grain
// avalanches and luminous fractures from the material field), 3
// eclipse-reservoir (a sun and a moon drawing into alignment as the journey
// runs, over a dark mirror of water), 4 mirror-monsoon (rain falling over
// reflective water whose retained surface ripples with every drop), 5
// basalt-pilgrimage (a flooded cavern of basalt columns with its authored
// material, standing statues and a drifting fog). The luminous volume adds
// its light along the ray up to the surface; the force bus glows where it
// pushes. Each returns colour, the distance of what it hit and how much of
// the pixel is fast-changing light (the reactive mask).
//
// Bindings: textures 0 the volume, 1 the projected water field, 2 the basalt
// material or land mask, 3 the retained water surface, 4 the material
// field's cell states, 5 the volume's light along the view as the volume pass gathered it, 10
// the source layer or sky, uniforms 2; the force bus
// reaches it through its vertex stage (uniforms 3 there), which also passes
// what the frame's pixels share (vrama_hf_cinematic_frame.glsl), so few read
// the uniform block.

#define VRAMA_HF_UNIFORMS_BINDING 2
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_volume.glsl"
#include "vrama_hf_material_cell.glsl"
#include "vrama_hf_force_glow.glsl"
#include "vrama_hf_cinematic_frame.glsl"
#include "vrama_hf_dunes.glsl"

layout(binding = 0) uniform sampler3D luminousVolume;
// Its light, copied once per texel in a format cheaper to filter (vrama_hf_volume_scene_light.comp).
layout(binding = 5) uniform sampler3D volumeSceneLight;
layout(binding = 1) uniform sampler2D waterField;
layout(binding = 2) uniform sampler2D groundMaterial;
layout(binding = 3) uniform sampler2D waterSurface;
layout(binding = 10) uniform sampler2D layerTexture;

const float waterLevel = -0.32;

float eventPulse() { return hfcScalePulses.z; }
float cuePulse() { return hfcScalePulses.w; }

vec3 duskSky(vec3 ray, int world)
{
    float up = clamp(ray.y, -1.0, 1.0);
    vec3 horizon = world == 2 ? vec3(0.5, 0.22, 0.12) : world == 4 ? vec3(0.1, 0.12, 0.15) : vec3(0.04, 0.05, 0.09);
    vec3 zenith = world == 2 ? vec3(0.03, 0.03, 0.08) : world == 4 ? vec3(0.02, 0.025, 0.035) : vec3(0.004, 0.005, 0.015);
    vec3 sky = mix(horizon, zenith, smoothstep(-0.02, 0.5, up));
    if (world == 4) {
        // Storm clouds, lit from within by the mids.
        float cloud = hfNoise(ray.xz / max(ray.y + 0.15, 0.05) * 1.5 * hfcScalePulses.y +
                              vec2(hfcDynamicsTime.w * 0.05 * (0.5 + hfcMaterial.z), 0.0));
        vec3 lit = vec3(0.16, 0.17, 0.2) * (0.6 + 0.8 * hfcBands.w + 0.9 * hfcBands.y);
        sky = mix(sky, lit, smoothstep(0.3, 0.8, cloud) * hfcMaterial.w);
    }
    return sky;
}

// Sun and moon of the eclipse: the moon slides over the sun as the journey runs.
vec3 eclipseSky(vec3 ray)
{
    vec3 sky = duskSky(ray, 3);
    float progress = hfcView.y;
    // "celestialDrift" carries the pair across the sky: higher and further
    // right the more it reaches, where it was at the default.
    float reach = clamp(hfcMaterial.z, 0.0, 1.0) - 0.42;
    vec3 sun = normalize(vec3(0.6 * reach, 0.28 + 0.3 * reach, -1.0));
    float slide = (1.0 - smoothstep(0.0, 0.55, progress)) * 0.16 + hfcMaterial.z * 0.02 * sin(hfcDynamicsTime.w * 0.1);
    vec3 moon = normalize(sun + vec3(slide, 0.3 * slide, 0.0));
    float size = 0.035 * (0.6 + 0.6 * hfcMaterial.y);
    float ds = acos(clamp(dot(ray, sun), -1.0, 1.0)), dm = acos(clamp(dot(ray, moon), -1.0, 1.0));
    float covered = 1.0 - smoothstep(size * 0.96, size, dm);
    float disc = (1.0 - smoothstep(size * 0.96, size, ds)) * (1.0 - covered);
    float alignment = 1.0 - clamp(slide / 0.16, 0.0, 1.0);
    // The corona shows round the sun from the start and flares as the moon
    // closes over it, lighting the dusk about the pair.
    float corona = hfcMaterial.w * (0.3 + 0.7 * alignment) *
                   (exp(-max(ds - size, 0.0) * 18.0) + 0.15 * exp(-max(ds - size, 0.0) * 3.0)) *
                   (0.6 + 0.8 * hfcBands.x + 1.5 * cuePulse());
    sky *= 1.0 - 0.7 * alignment;
    return sky + vec3(1.0, 0.85, 0.6) * disc * 6.0 + vec3(1.0, 0.75, 0.45) * corona * 1.5 + vec3(0.02) * covered;
}

// The dunes as this frame shapes them (vrama_hf_dunes.glsl).
vec3 duneShape() { return vec3(hfcScalePulses.y, hfcDynamicsTime.z * 0.2, 0.16 * hfcMaterial.x); }
float duneHeight(vec2 xz) { return hfDuneHeight(xz, duneShape()); }

vec3 volumeLight(vec2 uv, float far) { return hfSceneLightAlong(volumeSceneLight, uv, far) * 0.12; }

// Statues of the pilgrimage: robed figures standing along both banks.
float statueDistance(vec3 p)
{
    vec3 q = p;
    float spacing = 1.6 * hfcScalePulses.x;
    q.z = mod(q.z + hfcDynamicsTime.z * 0.6, spacing) - 0.5 * spacing;
    q.x = abs(q.x) - 0.95;
    // "monumentScale" raises the figures from small shrines to colossi standing out of the flood.
    float size = 0.45 + 1.3 * clamp(hfcMaterial.x, 0.0, 1.0);
    q /= size;
    float body = length(vec2(length(q.xz) - 0.06, max(abs(q.y + 0.05) - 0.3, 0.0))) - 0.04;
    float head = length(q - vec3(0.0, 0.33, 0.0)) - 0.07;
    return min(body, head) * size;
}

vec3 hfCinematicShade(vec2 uv, out float depth, out vec3 hit, out float reactive)
{
    int world = hfWorld();
    // The ray from the vertex stage, exact as it runs linearly across the
    // screen: no pixel builds the camera's basis.
    vec3 eye = hfcEyeKick.xyz;
    vec3 ray = normalize(hfViewRay);

    vec4 bands = hfcBands;
    float kick = hfcEyeKick.w;
    float t = hfcDynamicsTime.w;
    depth = 40.0;
    hit = eye + ray * depth;
    reactive = 0.0;
    vec3 rgb = world == 3 ? eclipseSky(ray) : duskSky(ray, world);

    if (world == 2) {
        // March the dune height field; glass reflects the dusk and glows along fractures.
        // At a low atmosphere detail, half the steps, each reaching further:
        // the smooth height field still stops them at the surface.
        bool low = hfcView.x > 0.5;
        float reach = low ? 0.9 : 0.6;
        // The march starts where the ray comes down through the dunes' highest
        // crest; a ray that never does (the sky) takes no steps at all.
        float top = -0.55 + 0.16 * abs(hfcMaterial.x) + 0.06;
        bool above = eye.y > top;
        int steps = above && ray.y >= 0.0 ? 0 : low ? 14 : 28;
        float s = above ? max((eye.y - top) / max(-ray.y, 1e-4), 0.05) : 0.05;
        if (s > 12.0) steps = 0;
        // No dune rises or falls more steeply than this, so a step of the
        // height gap over it and the ray's own fall never passes through a crest.
        float steepest = (0.16 * 1.8 * abs(hfcMaterial.x) + 0.06 * 4.8) * hfcScalePulses.y;
        float fall = max(-ray.y, 0.0) + steepest;
        bool found = false;
        for (int k = 0; k < steps; ++k) {
            vec3 p = eye + ray * s;
            float gap = p.y - duneHeight(p.xz);
            if (gap < 0.002) { found = true; break; }
            s += max(gap / fall * reach, 0.02);
            if (s > 12.0) break;
        }
        // A ray heading down that runs out of steps or reach before it meets
        // the sand still ends on the dunes, far off in the dust: the glass
        // runs on to the horizon instead of showing the sky through gaps.
        if (!found && ray.y < 0.0) {
            s = min(s, 40.0);
            found = true;
        }
        if (found) {
            hit = eye + ray * s;
            depth = s;
            vec2 slope = hfDuneSlope(hit.xz, duneShape());
            vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
            vec3 reflected = reflect(ray, n);
            float fresnel = 0.04 + 0.96 * pow(1.0 - max(dot(n, -ray), 0.0), 5.0);
            // "glassSheen": how much of the dusk the glass gives back, and its own faint lustre.
            vec3 glass = vec3(0.008, 0.008, 0.012) + duskSky(reflected, 2) * fresnel * hfcMaterial.w * 3.0 +
                         vec3(0.015, 0.013, 0.018) * hfcMaterial.w * max(n.y, 0.0);
            vec4 cell = materialCell(fract(hit.xz * 0.3 + 0.5));
            // Fractures run as thin veins along the noise's middle level, in
            // some stretches of the glass and not others; far off they widen
            // a little so they do not break into single pixels.
            float vein = 1.0 - 2.0 * abs(hfNoise(hit.xz * 9.0 * hfcScalePulses.y + cell.z * 4.0) - 0.5);
            float width = 0.05 + 0.01 * depth;
            float fracture = smoothstep(1.0 - width, 1.0 - 0.25 * width, vein) *
                             smoothstep(0.45, 0.75, hfNoise(hit.xz * 2.3 * hfcScalePulses.y + 7.1));
            // Loose grains dust the glass, thickest in the troughs, by "grainDensity".
            float trough = 1.0 - smoothstep(-0.62, -0.42, hit.y);
            float grains = clamp(hfcMaterial.y, 0.0, 1.0) * (0.35 + 0.65 * trough) *
                           (0.55 + 0.45 * hfNoise(hit.xz * 24.0 * hfcScalePulses.y));
            glass = mix(glass, vec3(0.07, 0.06, 0.06) * (0.25 + 0.75 * max(n.y, 0.0)), grains * 0.7);
            float heat = clamp(cell.w + 0.3 * cell.x, 0.0, 2.0);
            vec3 glow = vec3(1.0, 0.45, 0.15) * fracture * (0.15 + heat + 0.8 * bands.y + 1.8 * kick + 1.2 * eventPulse());
            float ridge = smoothstep(0.02, 0.1, hit.y - (-0.6));
            float avalanche = hfcDynamicsTime.x * smoothstep(0.45, 0.95, hfNoise(vec2(hit.x * 6.0 + t * 2.0, hit.z * 2.0))) * kick * ridge;
            rgb = glass + glow + vec3(0.9, 0.6, 0.35) * avalanche * 1.5;
            reactive = clamp(fracture * kick + avalanche, 0.0, 1.0);
        }
        // The far dunes fade into the dusk at the horizon.
        if (found) rgb = mix(rgb, duskSky(normalize(vec3(ray.x, 0.0, ray.z)), 2), smoothstep(6.0, 24.0, depth));
        // Dust carried on the wind hazes the distance, by "dustVolume".
        float dust = clamp(hfcDynamicsTime.y, 0.0, 1.0) * (1.0 - exp(-depth * 0.12)) * 0.45;
        rgb = mix(rgb, vec3(0.46, 0.27, 0.15) * (0.7 + 0.3 * bands.x), dust);
    } else if (ray.y < -0.001) {
        // The water (and the cavern floor under it) of the three water worlds;
        // the flooded cavern's level rises with "waterMass".
        float level = world == 5 ? waterLevel - 0.22 + 0.36 * clamp(hfcMaterial.y, 0.0, 1.0) : waterLevel;
        float s = (level - eye.y) / min(ray.y, -0.001);
        hit = eye + ray * s;
        depth = s;
        // The reservoir's swell and the water it reads grow with "scale".
        vec2 unit = fract(hit.xz * 0.25 / (world == 3 ? hfcScalePulses.x : 1.0) + 0.5);
        vec4 flow = hfFinite(textureLod(waterField, unit, 0.0));
        vec4 surface = hfFinite(textureLod(waterSurface, unit, 0.0));
        vec2 slope = flow.xy * 0.06 + surface.xy * 0.5;
        float crest = 0.0;
        if (world == 3) {
            // The reservoir's tidal swell, as heavy as "tidalMass", whitening
            // on its crests; the tidal bore's front, as high as
            // "boreResponse", runs across it with a line of foam that every
            // kick lifts (the front as the water surface's step drives it).
            float tide = clamp(hfcMaterial.x, 0.0, 1.0);
            vec2 w = hit.xz * hfcScalePulses.y;
            float swell = sin(w.x * 2.3 + w.y * 0.7 - t * 0.5) * cos(w.y * 3.1 - t * 0.4);
            slope += tide * 0.14 * vec2(sin(w.x * 2.3 + w.y * 0.7 - t * 0.5), cos(w.y * 3.1 - t * 0.4));
            crest = tide * smoothstep(0.35, 0.9, swell);
            float front = fract(0.35 + t * 0.05 * (0.5 + hfcMaterial.z));
            crest += clamp(hfcDynamicsTime.x, 0.0, 1.0) * (0.3 + kick) * exp(-pow((unit.x - front) * 20.0, 2.0)) * 2.0;
        }
        if (world == 4) {
            // Rings where rain lands, from a hashed lattice of drops that renews
            // with time; "dropImpulse" is how hard each drop strikes.
            vec2 lattice = hit.xz * 6.0 * hfcScalePulses.y;
            vec2 cell = floor(lattice);
            float phase = fract(t * (0.8 + hfcMaterial.y) + hfHash(cell));
            vec2 centre = cell + vec2(hfHash(cell + 7.0), hfHash(cell + 11.0));
            float ring = sin((length(lattice - centre) - phase * 1.5) * 25.0) * (1.0 - phase) *
                         step(length(lattice - centre), phase * 1.5);
            float impulse = 0.2 + 1.6 * clamp(hfcDynamicsTime.x, 0.0, 1.0);
            slope += vec2(ring) * 0.04 * (0.5 + bands.z + kick) * impulse;
            crest = max(ring, 0.0) * impulse;
        }
        vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
        vec3 reflected = reflect(ray, n);
        float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(n, -ray), 0.0), 5.0);
        vec3 mirror = world == 3 ? eclipseSky(reflected) : duskSky(reflected, world);
        vec3 deep = world == 5 ? vec3(0.01, 0.03, 0.035) : vec3(0.005, 0.01, 0.02);
        if (world == 4) {
            // Shallow floodwater shows its silt; "waterDepth" darkens it to a deep mirror.
            float waterDepth = clamp(hfcMaterial.x, 0.0, 1.0);
            deep = mix(vec3(0.07, 0.085, 0.08), vec3(0.002, 0.005, 0.012), waterDepth);
            fresnel = clamp(fresnel * (0.55 + 0.9 * waterDepth), 0.0, 1.0);
        }
        rgb = mix(deep, mirror, clamp(fresnel * (world == 3 ? hfcDynamicsTime.y + 0.3 : 1.0), 0.0, 1.0));
        float wake = 0.0;
        if (world == 5) {
            // The passage's wake: a pale furrow down the channel, stirred by the
            // flow, by "wakeStrength"; the flood glows faintly with its minerals.
            float lateral = abs(hit.x);
            float ripple = 0.6 + 0.4 * sin(lateral * 38.0 - t * 5.0 + hit.z * 3.0);
            wake = clamp(hfcMaterial.z, 0.0, 1.0) * exp(-lateral * 4.5) * ripple * (0.6 + length(flow.xy) * 0.05 + kick);
            rgb += hfWorldTint(5) * 0.05 * clamp(hfcMaterial.y, 0.0, 1.0);
        }
        float foam = clamp(surface.z + length(flow.xy) * 0.03 + wake * 0.5, 0.0, 1.0);
        rgb += vec3(0.6, 0.7, 0.8) * (foam * 0.25 + crest * 0.12) + vec3(0.5, 0.62, 0.65) * wake * 0.3;
        reactive = clamp(foam + 0.3 * kick, 0.0, 1.0);
    }

    if (world == 5) {
        // The cavern: basalt columns on both sides and a low roof; statues on the banks.
        float wall = (1.25 - abs(eye.x)) / max(abs(ray.x), 1e-3);
        float roof = ray.y > 0.0 ? (0.9 - eye.y) / ray.y : 1e9;
        float near = min(wall, roof);
        if (near < depth) {
            vec3 p = eye + ray * near;
            vec2 st = (roof < wall ? p.xz * 0.6 : vec2(p.z * 0.5, p.y * 0.8)) * hfcScalePulses.y;
            // The level from the distance alone (texels per pixel along the view),
            // cheaper than the screen derivatives a plain lookup works out.
            float lod = log2(max(near * hfcView.w, 1.0));
            vec4 basalt = textureLod(groundMaterial, fract(st), lod);
            vec3 n = roof < wall ? vec3(0.0, -1.0, 0.0) : vec3(-sign(ray.x), 0.0, 0.0);
            n = normalize(n + vec3(basalt.b - 0.5, 0.0, basalt.a - 0.5) * 1.5);
            float lamp = max(dot(n, normalize(vec3(0.2, -0.3, 1.0))), 0.0);
            vec3 stone = vec3(0.05, 0.055, 0.06) * (0.4 + basalt.r) * (0.3 + lamp);
            stone += hfWorldTint(5) * basalt.g * hfcDynamicsTime.x * (0.3 + bands.y + 0.6 * bands.z + 0.8 * kick) * 0.6;
            rgb = stone;
            depth = near;
            hit = p;
        }
        // The statues stand along the banks: the trace starts where the ray
        // first comes within reach of them, and a ray that never does before
        // it meets the cavern takes no steps.
        float reachOfStatues = 0.95 - 0.12 * (0.45 + 1.3 * clamp(hfcMaterial.x, 0.0, 1.0));
        float s = max(0.1, (reachOfStatues - abs(eye.x)) / max(abs(ray.x), 1e-4));
        int steps = s >= depth ? 0 : hfcView.x > 0.5 ? 12 : 20;
        for (int k = 0; k < steps && s < depth; ++k) {
            float d = statueDistance(eye + ray * s);
            if (d < 0.004) {
                // Pale weathered stone against the dark basalt, lit from the water.
                vec3 p = eye + ray * s;
                float lit = 0.55 + 0.45 * clamp((p.y - waterLevel) * 2.0, 0.0, 1.0);
                rgb = vec3(0.14, 0.145, 0.14) * lit + hfWorldTint(5) * (0.04 + 0.2 * eventPulse());
                depth = s;
                hit = eye + ray * s;
                break;
            }
            s += d;
        }
        // Fog over the flood, thickening down the passage with "fogDepth".
        vec3 fog = vec3(0.05, 0.1, 0.105) * (0.8 + 0.4 * bands.w);
        rgb = mix(rgb, fog, (1.0 - exp(-depth * 0.45 * clamp(hfcMaterial.w, 0.0, 1.0))) * 0.85);
    }

    if (world == 4) {
        // Streaks of rain across the whole view.
        vec2 q = vec2((uv.x * 90.0 + uv.y * 8.0 * hfcMaterial.z) * hfcScalePulses.y, uv.y * 3.0 - t * 6.0);
        float streak = step(0.985 - 0.02 * hfcMaterial.y, hfHash(vec2(floor(q.x), floor(q.y)))) * fract(q.y);
        rgb += vec3(0.5, 0.6, 0.7) * streak * 0.25 * (0.5 + bands.z + 0.5 * bands.y);
        // Mist rising off the floodplain, by "mist"; the mids light it.
        float mist = clamp(hfcDynamicsTime.y, 0.0, 1.0) * (1.0 - exp(-depth * 0.35)) * 0.6;
        rgb = mix(rgb, vec3(0.13, 0.15, 0.18) * (0.5 + 0.5 * hfcBands.w + 0.6 * bands.y), mist);
    }

    rgb += volumeLight(uv, depth) * hfcView.z +
           hfForceGlow(0.015, 0.01, 30.0) * hfWorldTint(hfWorld());

    // The dunes' and the cavern's sourced layer (rocks, statues) lies over the
    // scene, premultiplied. Without a layer the world's 1 x 1 sky texel is
    // bound here instead, and nothing is laid over. The layer is drawn at the
    // scene's size, so the pixel's own texel is read, without filtering.
    ivec2 layerSize = textureSize(layerTexture, 0);
    if ((world == 2 || world == 5) && layerSize.x > 1) {
        vec4 layer = hfFinite(texelFetch(layerTexture, min(ivec2(gl_FragCoord.xy), layerSize - 1), 0));
        rgb = rgb * (1.0 - clamp(layer.a, 0.0, 1.0)) + max(layer.rgb, vec3(0.0));
    }
    return max(rgb, vec3(0.0));
}
