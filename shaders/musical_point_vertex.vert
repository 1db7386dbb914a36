#version 450 core
// Every point of a point world, from its anchor (vertex buffer 1: assembled,
// released, detail). Each point flows between its two places: the music
// (energy, kick, signatures) and the journey stage decide how much of the
// cloud is released, and each point's own random value staggers when it
// goes, so the cloud gathers and scatters in currents rather than at once.
//
// Landscape: assembled points rest on the ground and stream up the valley,
// some lifted into suspended dunes; released points swirl along the attractor
// into a luminous cavern around the listener. Nebula: assembled points ride
// their fibre with the energy travelling along it; released points make the
// deep field, and a share of the cloud always stays there.

#include "vrama_musical_point_common.glsl"

layout(location = 0) in vec4 assembled;
layout(location = 1) in vec4 released;
layout(location = 2) in vec4 detail;

layout(location = 2) out vec4 pointColour;

vec3 rotateY(vec3 p, float a)
{
    float c = cos(a), s = sin(a);
    return vec3(c * p.x + s * p.z, p.y, -s * p.x + c * p.z);
}

void main()
{
    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    vec4 curves = motionCurves();
    float phase = motionPhase();

    vec3 rest, free;
    vec3 colour;
    float release;
    float size;
    float flash;
    if (landscapeWorld()) {
        flash = landscape.points.x;
        // Points stream up the valley and wrap around at its far end.
        float z = assembled.z + mod(phase * (1.5 + 2.0 * detail.y) * curves.x * 0.6, 140.0);
        z = mod(z + 40.0, 140.0) - 40.0;
        float x = assembled.x + valleyCentre(z) * (1.0 - abs(assembled.x) / 40.0) +
                  1.4 * sin(0.11 * z + detail.z * TAU + 0.3 * phase);
        float dune = detail.y * detail.y * detail.y * landscape.points.z;
        rest = vec3(x, terrainHeight(vec2(x, z)) + 0.25 + dune * (0.6 + 0.8 * bands.x), z);

        vec3 eye = eyePosition();
        vec3 listener = eye + cameraForward() * 11.0 + vec3(0.0, 1.0, 0.0);
        free = listener + rotateY(released.xyz, 0.07 * phase + detail.x * 0.3) * (0.9 + 0.35 * bands.w + 0.3 * rhythm.x);

        release = landscape.cavern.w;
        vec3 ground = mix(vec3(1.0, 0.62, 0.25), vec3(0.3, 0.85, 1.0), smoothstep(0.0, 12.0, rest.y));
        colour = mix(ground, landscape.cavern.rgb, detail.x);
        size = 26.0;
    } else {
        flash = signatureFlash();
        float drive = clamp(0.45 * bands.w + 0.55 * rhythm.x + 0.35 * flash, 0.0, 1.5) * intensity();
        float strand = assembled.x;
        float t = fract(assembled.y + phase * (0.02 + 0.03 * detail.z) * curves.x);
        vec3 onFiber = fiberPoint(strand, t);
        float spread = 0.05 + 0.25 * detail.z * detail.z * (1.0 + bands.z);
        rest = onFiber + (vec3(detail.x, detail.y, detail.z) - 0.5) * spread;
        free = rotateY(released.xyz, 0.015 * phase * (0.5 + detail.y));
        free.y += 0.4 * sin(phase * 0.1 + detail.x * TAU);

        // A share of the points always makes the deep field.
        float fieldShare = 0.45 + 0.15 * stagesEnding().y;
        release = detail.x < fieldShare ? 2.0 : stageRelease(0.05, 0.2, 0.1, 0.35, 0.55, 0.15) + 0.6 * drive;
        vec3 braid = fiberColour(strand);
        colour = detail.x < fieldShare ? mix(vec3(0.5, 0.6, 1.0), vec3(1.0, 0.9, 0.8), detail.z) * 0.45 : braid;
        size = detail.x < fieldShare ? 9.0 : 14.0;
    }

    // Staggered: a point leaves once the release passes its own threshold.
    float threshold = detail.y * 0.9;
    float amount = smoothstep(threshold, threshold + 0.35, release);
    amount = amount * amount * (3.0 - 2.0 * amount);
    vec3 position = mix(rest, free, amount);

    gl_Position = projectPoint(position);
    float distance = max(gl_Position.w, 0.1);
    float pixels = size / distance * (targetHeight() / 720.0);
    pixels *= 1.0 + 0.8 * rhythm.x * curves.w + 0.4 * bands.z + 0.6 * flash;
    gl_PointSize = clamp(pixels, 1.0, 9.0 * targetHeight() / 720.0 + 1.0);

    float sparkle = step(1.0 - 0.25 * bands.z, fract(detail.z * 37.0 + phase * 0.7));
    float brightness = (0.2 + 0.35 * bands.w + 0.5 * rhythm.x + 0.35 * flash + sparkle * 0.5) * (0.6 + 0.8 * glowAmount());
    float fade = smoothstep(140.0, 60.0, distance) * smoothstep(0.1, 0.6, distance);
    // A thinner economy cloud draws each point brighter by the share left out.
    if (landscapeWorld()) brightness *= max(landscape.points.w, 1.0);
    pointColour = vec4(colour * brightness * fade * (0.3 + 0.7 * intensity()), 1.0);
}
