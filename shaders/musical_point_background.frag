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
    vec2 cell = floor(vec2(atan(dir.z, dir.x) * 180.0, dir.y * 140.0));
    float h = hash21(cell);
    return smoothstep(1.0 - density, 1.0, h) * (0.5 + 0.5 * sin(h * 91.0 + motionPhase() * 2.0));
}

void main()
{
    vec3 dir = viewRay(devicePosition);
    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    float flash = signatureFlash();
    vec3 colour;

    if (world.lanes[0].z < 1.0) {
        float elevation = dir.y;
        vec3 zenith = stagePalette(vec3(0.01, 0.015, 0.05), vec3(0.02, 0.01, 0.06), vec3(0.005, 0.02, 0.04),
                                   vec3(0.03, 0.012, 0.05), vec3(0.04, 0.01, 0.03), vec3(0.01, 0.02, 0.05));
        vec3 horizon = stagePalette(vec3(0.16, 0.1, 0.28), vec3(0.3, 0.12, 0.22), vec3(0.05, 0.2, 0.26),
                                    vec3(0.28, 0.16, 0.1), vec3(0.35, 0.1, 0.3), vec3(0.12, 0.16, 0.3));
        float glow = exp(-abs(elevation) * 7.0);
        colour = mix(horizon, zenith, smoothstep(-0.05, 0.55, elevation));
        colour += horizon * glow * (0.4 + 0.9 * bands.w + 1.4 * rhythm.x + 0.8 * flash) * intensity();
        float aurora = sin(atan(dir.z, dir.x) * 6.0 + motionPhase() * 0.4 + 3.0 * elevation) * 0.5 + 0.5;
        aurora *= smoothstep(0.12, 0.35, elevation) * smoothstep(0.8, 0.35, elevation);
        colour += vec3(0.1, 0.6, 0.45) * aurora * aurora * (0.15 + 0.7 * bands.y + 0.5 * bands.z);
        colour += vec3(0.9, 0.9, 1.0) * stars(dir, 0.012) * smoothstep(0.05, 0.3, elevation) * (0.6 + bands.z);
    } else {
        vec2 p = vec2(atan(dir.z, dir.x), asin(clamp(dir.y, -1.0, 1.0))) * vec2(1.6, 2.2);
        float cloud = valueNoise(p * 2.0 + vec2(0.02 * motionPhase(), 0.0));
        cloud = cloud * 0.65 + 0.35 * valueNoise(p * 5.0 - vec2(0.0, 0.015 * motionPhase()));
        vec3 dustA = stagePalette(vec3(0.12, 0.04, 0.2), vec3(0.03, 0.08, 0.2), vec3(0.2, 0.07, 0.04),
                                  vec3(0.02, 0.14, 0.14), vec3(0.2, 0.03, 0.1), vec3(0.06, 0.06, 0.18));
        vec3 dustB = stagePalette(vec3(0.02, 0.06, 0.16), vec3(0.16, 0.03, 0.14), vec3(0.05, 0.03, 0.14),
                                  vec3(0.1, 0.03, 0.16), vec3(0.04, 0.08, 0.18), vec3(0.14, 0.04, 0.1));
        colour = vec3(0.004, 0.005, 0.015) + mix(dustB, dustA, cloud) * smoothstep(0.25, 0.9, cloud) *
                                                  (0.8 + 1.2 * bands.w + 0.8 * flash + 0.6 * rhythm.x);
        colour += vec3(0.8, 0.85, 1.0) * stars(dir, 0.02) * (0.5 + 1.5 * bands.z);
    }
    outColor = vec4(colour * (0.35 + 0.65 * intensity()), 1.0);
}
