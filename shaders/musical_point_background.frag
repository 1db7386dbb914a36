#version 450 core
// The sky behind a point world. The landscape: a night sky deepening to
// indigo above a horizon that glows with the energy and flares on a kick,
// with faint stars and a slow aurora that the mids and highs stir. The
// nebula: a deep field of coloured dust clouds and fine stars that brightens
// with the signatures.

#include "vrama_musical_point_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 devicePosition;
layout(location = 0) out vec4 outColor;

float stars(vec3 dir, float density)
{
    vec3 cell = floor(dir * 260.0);
    float h = hash21(cell.xy + vec2(cell.z * 113.0, cell.z * 71.0));
    return smoothstep(1.0 - density, 1.0, h) * (0.6 + 0.4 * fract(h * 91.0 + motionPhase() * 0.3));
}

void main()
{
    vec3 dir = viewRay(devicePosition);
    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    vec3 colour;

    if (landscapeWorld()) {
        float flash = landscape.points.x;
        float elevation = dir.y;
        vec3 zenith = landscape.zenith.rgb;
        vec3 horizon = landscape.horizon.rgb;
        float glow = exp(-abs(elevation) * 7.0);
        colour = mix(horizon, zenith, smoothstep(-0.05, 0.55, elevation));
        colour *= 0.6;
        colour += horizon * glow * (0.15 + 0.6 * bands.w + 1.2 * rhythm.x + 0.8 * flash) * intensity();
        float aurora = sin(dir.x * 9.0 + dir.z * 4.0 + motionPhase() * 0.4 + 3.0 * elevation) * 0.5 + 0.5;
        aurora *= smoothstep(0.12, 0.35, elevation) * smoothstep(0.8, 0.35, elevation);
        colour += vec3(0.1, 0.6, 0.45) * aurora * aurora * (0.15 + 0.7 * bands.y + 0.5 * bands.z);
        colour += vec3(0.9, 0.9, 1.0) * stars(dir, 0.012) * smoothstep(0.05, 0.3, elevation) * (0.6 + bands.z);
    } else {
        float flash = signatureFlash();
        vec2 p = dir.xy * 3.2 + dir.zz * vec2(1.7, -2.3);
        float cloud = valueNoise(p * 2.0 + vec2(0.02 * motionPhase(), 0.0));
        vec3 dustA = stagePalette(vec3(0.12, 0.04, 0.2), vec3(0.03, 0.08, 0.2), vec3(0.2, 0.07, 0.04),
                                  vec3(0.02, 0.14, 0.14), vec3(0.2, 0.03, 0.1), vec3(0.06, 0.06, 0.18));
        vec3 dustB = stagePalette(vec3(0.02, 0.06, 0.16), vec3(0.16, 0.03, 0.14), vec3(0.05, 0.03, 0.14),
                                  vec3(0.1, 0.03, 0.16), vec3(0.04, 0.08, 0.18), vec3(0.14, 0.04, 0.1));
        colour = vec3(0.002, 0.002, 0.008) + mix(dustB, dustA, cloud) * smoothstep(0.3, 0.95, cloud) *
                                                  (0.25 + 0.5 * bands.w + 0.6 * flash + 0.5 * rhythm.x);
        colour += vec3(0.8, 0.85, 1.0) * stars(dir, 0.015) * (0.4 + 1.2 * bands.z);
    }
    outColor = vec4(colour * (0.35 + 0.65 * intensity()), 1.0);
}
