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

float stars(vec3 dir, float density, float twinkle)
{
    vec3 cell = floor(dir * 260.0);
    float h = hash21(cell.xy + vec2(cell.z * 113.0, cell.z * 71.0));
    return smoothstep(1.0 - density, 1.0, h) * (0.6 + 0.4 * fract(h * 91.0 + twinkle));
}

void main()
{
    vec3 dir = viewRay(devicePosition);
    if (landscapeWorld()) {
        // The colours come scaled by the music and the intensity in the frame record.
        float elevation = dir.y;
        vec3 colour = mix(landscape.horizon.rgb, landscape.zenith.rgb, smoothstep(-0.05, 0.55, elevation));
        colour += landscape.horizonGlow.rgb * exp(-abs(elevation) * 7.0);
        // A smoothed triangle wave stands in for 0.5 + 0.5 sin, as on the ground.
        float wave = 1.0 - abs(2.0 * fract((dir.x * 9.0 + dir.z * 4.0 + 3.0 * elevation + landscape.phases.z) *
                                           0.15915494 + 0.25) - 1.0);
        float aurora = wave * wave * (3.0 - 2.0 * wave);
        aurora *= smoothstep(0.12, 0.35, elevation) * smoothstep(0.8, 0.35, elevation);
        colour += landscape.auroraColour.rgb * aurora * aurora;
        colour += landscape.starColour.rgb * stars(dir, 0.012, landscape.phases.w) * smoothstep(0.05, 0.3, elevation);
        outColor = vec4(colour, 1.0);
        return;
    }

    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    float flash = signatureFlash();
    vec2 p = dir.xy * 3.2 + dir.zz * vec2(1.7, -2.3);
    float cloud = valueNoise(p * 2.0 + vec2(0.02 * motionPhase(), 0.0));
    vec3 dustA = stagePalette(vec3(0.12, 0.04, 0.2), vec3(0.03, 0.08, 0.2), vec3(0.2, 0.07, 0.04),
                              vec3(0.02, 0.14, 0.14), vec3(0.2, 0.03, 0.1), vec3(0.06, 0.06, 0.18));
    vec3 dustB = stagePalette(vec3(0.02, 0.06, 0.16), vec3(0.16, 0.03, 0.14), vec3(0.05, 0.03, 0.14),
                              vec3(0.1, 0.03, 0.16), vec3(0.04, 0.08, 0.18), vec3(0.14, 0.04, 0.1));
    vec3 colour = vec3(0.002, 0.002, 0.008) + mix(dustB, dustA, cloud) * smoothstep(0.3, 0.95, cloud) *
                                                  (0.25 + 0.5 * bands.w + 0.6 * flash + 0.5 * rhythm.x);
    colour += vec3(0.8, 0.85, 1.0) * stars(dir, 0.015, motionPhase() * 0.3) * (0.4 + 1.2 * bands.z);
    outColor = vec4(colour * (0.35 + 0.65 * intensity()), 1.0);
}
