#version 450 core
// Grey regolith lit by a low sun: bright crater rims, dark bowls, fine grain,
// the glowing fractures of impact rings that fade as they age, and the ring
// a kick sends racing out from its crater. The ridge of the middle of the
// journey shows as pale, brighter rock; the earthshine of the planet fills the
// shadows, and distance fades into the black sky.

#include "vrama_roche_common.glsl"

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 crater;   // strongest rim, deepest bowl, crater value, ridge
layout(location = 3) flat in uint impactMask;
layout(location = 4) in float tidalStream;
layout(location = 0) out vec4 colour;

void main()
{
    vec3 n = normalize(normal);
    vec2 p = worldPosition.xz;
    vec3 eye = rocheEye();
    float distanceToEye = length(worldPosition - eye);

    float coarse = runNoise(p * 1.7);
    float fine = runNoise(p * 6.3);
    float grain = coarse * 0.6 + fine * 0.4;
    vec3 albedo = mix(vec3(0.33, 0.32, 0.31), vec3(0.55, 0.54, 0.52), grain);
    albedo = mix(albedo, vec3(0.7, 0.69, 0.66), crater.x * 0.55);          // fresh rim ejecta
    albedo = mix(albedo, vec3(0.2, 0.2, 0.21), crater.y * 0.4);            // shadowed floors
    albedo = mix(albedo, vec3(0.78, 0.74, 0.7), clamp(crater.w, 0.0, 1.0) * 0.6);

    float sun = max(dot(n, normalize(rocheSunDirection)), 0.0);
    float earthshine = max(dot(n, normalize(rochePlanetDirection)), 0.0) * 0.12 + 0.03;
    vec3 lit = albedo * (sun * vec3(1.3, 1.25, 1.15) + earthshine * vec3(0.6, 0.7, 0.9));

    // Impact rings: molten fractures, hot when young, cooling to dull red; a
    // second front of cracks runs outwards. Only the impacts near this
    // triangle are looked at: a software rasteriser would otherwise run the
    // loop for every pixel even while no impact is alive.
    float heat = 0.0;
    uint remaining = impactMask;
    while (remaining != 0u) {
        int i = findLSB(remaining);
        remaining &= remaining - 1u;
        vec4 impact = rocheImpactList.impacts[i];
        vec2 offset = p - impact.xy;
        float d = length(offset);
        float age = max(impact.z, 0.0);
        float front = 3.8 + age * 9.0;
        float cracks = step(0.2, sin(offset.x * 1.7 / (d + 0.5) * 9.0 + offset.y * 1.3 / (d + 0.5) * 7.0 + d * 0.35));
        float inner = (d - 3.8) * 1.1;
        float outer = (d - front) * 0.5;
        float ringBand = exp(-inner * inner) + 0.7 * exp(-outer * outer) * cracks;
        // The glow of the spot before it lands.
        float warning = impact.z < 0.0 ? (impact.z + 0.8) * 1.25 * exp(-d * 0.3) : 0.0;
        float alive = impact.w > 0.0 && impact.z >= -0.8 ? impact.w : 0.0;
        heat += alive * (ringBand * exp(-age * 0.35) + warning * 0.8);
    }
    lit += vec3(1.6, 0.55, 0.15) * heat * (0.6 + 0.6 * roche.lane[8].z);

    // The kick's ring racing out from its crater.
    float pulseAge = roche.lane[6].z;
    float pulseDistance = length(p - roche.lane[6].xy);
    float pulseFront = roche.lane[8].x + pulseAge * 26.0;
    float pulseOffset = (pulseDistance - pulseFront) * 0.45;
    float pulse = roche.lane[6].w * exp(-pulseAge * 1.6 - pulseOffset * pulseOffset);
    lit += vec3(0.45, 0.75, 1.0) * pulse * (0.8 + roche.lane[5].w);
    // Highs sparkle in the glassy grains.
    float glints = step(0.9, fine) * step(0.93, fract(fine * 57.0 + roche.lane[0].x * 0.7)) * roche.lane[1].z * sun;
    lit += vec3(0.9, 0.95, 1.0) * glints;

    // The planet's tide lifts a haze of dust off the regolith and draws it
    // out in streams towards the planet, denser and faster with a stronger
    // tide, the bass and the build; without a tide the dust lies still.
    float tide = rocheTide();
    float lifted = tide * tide * smoothstep(500.0, 15.0, distanceToEye);
    if (lifted > 0.0) {
        vec3 dust = vec3(0.62, 0.6, 0.56) * (0.45 + 0.5 * normalize(rocheSunDirection).y) + vec3(0.1, 0.12, 0.16) * roche.lane[5].w;
        lit = mix(lit, dust, min(lifted * (0.15 + 0.85 * smoothstep(0.35, 0.9, tidalStream)) * 0.3, 0.55));
    }

    float fog = 1.0 - exp(-distanceToEye * 0.006);
    vec3 horizon = vec3(0.015, 0.016, 0.022) + vec3(0.05, 0.04, 0.03) * roche.lane[1].w;
    colour = vec4(mix(lit * roche.lane[2].w * 0.6 + lit * 0.55, horizon, fog) * rocheBandLight(), 1.0);
}
