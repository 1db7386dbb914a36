#version 450 core
// Jellyfish Current: deep water seen through the moon jellies' camera, the
// sand floor of the reef garden sliding past below, caustics rippling over
// it, spores drifting through the beam ("sporeDensity"), and a depth fog that
// thickens and tints as the swimmer travels (`environmentDistance`). The bass
// swells the light from above, kicks flash the caustics, the highs make the
// spores glint. The reef and the jellies are drawn over this by the mesh layer
// through the same camera, so the sand here is the sand they stand on.

#include "vrama_procedural_world.glsl"
#include "vrama_folded_wave.glsl"

layout(binding = 2) uniform sampler2D reefGround;   // the sand, sRGB, mipmapped

// At the economy tier the rows wholly above the highest the sand reaches
// (scene height -0.034, where the sand's ray test first passes) are drawn apart
// as open water (style 1): the software rasteriser would otherwise pay the
// sand's sampling and caustics at every pixel of the water.
#ifdef VRAMA_STYLE
const uint crownRegion = VRAMA_STYLE;
#else
const uint crownRegion = 0u;
#endif

const float sandLevel = -1.8;
const float focal = 1.7;

float sixth(float x)
{
    float x2 = x * x;
    return x2 * x2 * x2;
}

float caustic(vec2 q, float t)
{
    float c = wave(q.x + wave(q.y * 1.3 + t)) + wave(q.y * 1.1 + wave(q.x * 0.9 - t * 0.8));
#ifdef VRAMA_STYLE
    // The economy tier keeps the two crossing ripples and drops the slow diagonal swell.
    return sixth(max(1.0 - abs(c) * 0.62, 0.0));
#else
    c += wave((q.x + q.y) * 0.7 + t * 0.6);
    return sixth(max(1.0 - abs(c) * 0.55, 0.0));
#endif
}

// How far behind itself a spore trails, as the share of the part behind it
// that is drawn in: the spores of the default trails keep their round shape,
// and the trail grows steeply toward the longest (six radii, 6/7 drawn in)
// as "trails" rises.
float sporeDrawnIn()
{
    float trails = clamp(lanes[7].w, 0.0, 1.0);
    trails *= trails;
    float trail = 6.0 * trails * trails;
    return trail / (1.0 + trail);
}

// One layer of spores: a soft dot per cell at a hashed place, drifting upward
// with the current and twinkling, and trailing a streak behind it.
float spores(vec2 p, float scale, float t, float density, float drawnIn)
{
    vec2 q = p * scale + vec2(0.13 * t, 0.21 * t);
    vec2 cell = floor(q);
    vec2 f = fract(q) - 0.5;
    // One integer hash of the cell gives its chance, its place and its phase:
    // a third of the cost of three float hashes.
    uvec2 c = uvec2(ivec2(cell));
    uint bits = (c.x * 1597334677u) ^ (c.y * 3812015801u);
    bits = (bits ^ (bits >> 16u)) * 2246822519u;
    bits ^= bits >> 13u;
    vec3 u = vec3(uvec3(bits, bits >> 10u, bits >> 20u) & 1023u) * (1.0 / 1023.0);
    float h = u.x;
    if (h > density) return 0.0;
    vec2 at = (u.yz - 0.5) * 0.7;
    vec2 off = f - at;
    // The spores drift against (0.13, 0.21): what lies along it is behind them.
    const vec2 heading = vec2(0.5264, 0.8503);
    off -= heading * (max(dot(off, heading), 0.0) * drawnIn);
    float twinkle = 0.6 + 0.4 * wave(t * 2.3 + h * 40.0);
    // (1 - x/4)^4 follows exp(-x) over the dot and reaches 0 at its edge.
    float fall = max(1.0 - dot(off, off) * 45.0, 0.0);
    fall *= fall;
    return twinkle * fall * fall;
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float t = worldTime();
    float intensity = lanes[6].x;
    float crown = lanes[24].x;
    float bio = clamp(lanes[24].w, 0.0, 1.5);
    float sporeDensity = clamp(lanes[25].x, 0.0, 1.0);
    float distance = lanes[25].w;
    float depthVelocity = lanes[25].y;

    // The travelled distance moves the water through regions of colour.
    float region = distance * 0.02;
    vec3 deep = mix(vec3(0.004, 0.02, 0.05), vec3(0.012, 0.012, 0.05), 0.5 + 0.5 * worldSin(region));
    vec3 shallow = mix(vec3(0.05, 0.22, 0.3), vec3(0.08, 0.16, 0.32), 0.5 + 0.5 * worldSin(region * 1.7 + 1.0));

    // "descent" sets how deep the crown swims: the surface's light fades
    // with the depth of water over it, by e at every 0.6 of the parameter
    // from the depth the world is lit for (its default, 0.46). The spores
    // and the jellies' own light keep their glow.
    float descent = clamp(lanes[8].z * 0.5, 0.0, 1.0);
    float daylight = exp(1.6 * (0.46 - descent));

    vec3 ray = normalize(vec3(p / focal, -1.0));
    float up = clamp(ray.y * 0.5 + 0.5, 0.0, 1.0);
    vec3 water = mix(deep, shallow, up * up) * (1.0 + 0.5 * b.x) * daylight;

    // Light shafts from the surface, swaying with the mids.
    float shafts = sixth(max(wave(p.x * 3.0 + 0.4 * worldSin(t * 0.3) + p.y * 0.6 + b.y), 0.0)) * smoothstep(-0.3, 1.0, p.y);
    water += vec3(0.08, 0.2, 0.24) * shafts * (0.4 + 0.6 * b.w) * daylight;

    // Outside the branch: a derivative needs its neighbours' values.
    float rowStep = abs(dFdy(p.y));
    vec3 color = water;
    if (crownRegion != 1u && ray.y < -0.02) {
        float hit = sandLevel / ray.y;
        vec3 ground = ray * hit;
        // The garden slides past at the reef's pace.
        vec2 floorPoint = vec2(ground.x, ground.z - 0.55 * t);
        // One mip level, the nearest: the rasteriser then reads four texels, not
        // eight. The ground's footprint of a pixel follows from the ray: across,
        // |sandLevel / y| per unit of p; down the view, stretched further by
        // |p, focal| / |y|; one row's step of p is the only derivative needed.
        vec2 sandPoint = floorPoint * 0.18;
        float across = abs(sandLevel / p.y);
        float stretch = max(length(vec2(p.x, focal)) / abs(p.y), 1.0);
        float texelsPerPixel = across * stretch * (0.18 * 1024.0) * rowStep;
        vec3 sand = textureLod(reefGround, sandPoint, max(floor(log2(texelsPerPixel) + 0.5), 0.0)).rgb;
        float light = caustic(floorPoint * 2.2, t * 1.3) * (0.35 + 1.4 * kick() + 0.5 * b.x);
        vec3 lit = sand * (vec3(0.16, 0.3, 0.36) + vec3(0.55, 0.8, 0.85) * light) * daylight;

        // Depth fog: denser as the swimmer dives, the far water taking the
        // region's colour. Only the sand needs it: the open water fogs into itself.
        float density = 0.055 + 0.02 * clamp(depthVelocity, -1.0, 1.0) + 0.015 * worldSin(region * 0.7);
        float fog = 1.0 - worldFade(density * max(hit - 2.0, 0.0));
        color = mix(lit, water, clamp(fog, 0.0, 1.0));
    }

    // Spores in two layers, the nearer larger; glints with the highs.
    // The share of cells with a spore rises faster than the density, from none to most.
    float sporeShare = sporeDensity * (sporeDensity + 0.5) / 1.02;
    float drawnIn = sporeDrawnIn();
    float motes = spores(p, 9.0, t, sporeShare * 0.6, drawnIn) + 0.6 * spores(p + 3.1, 17.0, t * 0.7, sporeShare * 0.8, drawnIn);
    color += vec3(0.45, 0.85, 0.8) * motes * (0.25 + 0.6 * b.z + 0.3 * bio);

    // A faint bioluminescent halo ahead where the crown of jellies swims.
    float halo = worldFade(dot(p - vec2(0.0, 0.05), p - vec2(0.0, 0.05)) * (3.5 - crown));
    color += vec3(0.2, 0.5, 0.7) * halo * bio * (0.06 + 0.1 * kick() + 0.05 * beatFlash());
    color = pulseLight(color, p, vec2(0.0, 0.05), 0.25 * bio);
    color *= 1.0 + cueDrives().x * 0.4;
    emit(color * (0.6 + 0.6 * intensity));
}
