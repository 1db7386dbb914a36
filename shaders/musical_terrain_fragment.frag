#version 450 core
// The landscape's surface: dark slopes lit from the horizon, valley floors
// that glow with the bass and flare on a kick, luminous contour lines that
// climb the mountains with the mids, signature fronts spreading as rings from
// the listener, and distance fog into the horizon's colour.

#include "vrama_musical_point_common.glsl"

layout(location = 3) in vec3 worldPosition;
layout(location = 0) out vec4 outColor;

void main()
{
    vec3 lowColour = landscape.lowColour.rgb;
    vec3 highColour = landscape.highColour.rgb;
    vec3 glowColour = landscape.glowColour.rgb;
    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    vec3 n = normalize(cross(dFdx(worldPosition), dFdy(worldPosition)));
    n = n.y < 0.0 ? -n : n;   // facing up whatever the winding on screen
    float height = worldPosition.y;

    vec3 light = normalize(vec3(-0.4, 0.55, 0.75));
    float diffuse = clamp(dot(n, light), 0.0, 1.0);
    vec3 colour = mix(lowColour, highColour, smoothstep(-1.0, 18.0, height)) * (0.15 + 0.6 * diffuse);

    // Valley floors hold the light of the music in currents that flow up the valley.
    // A smoothed triangle wave stands in for 0.5 + 0.5 sin: the same swell at
    // a fraction of a sine's cost per pixel.
    float wave = 1.0 - abs(2.0 * fract((worldPosition.x * 0.55 + worldPosition.z * 0.18 - 1.6 * motionPhase()) * 0.15915494 + 0.25) - 1.0);
    float current = wave * wave * (3.0 - 2.0 * wave);
    float floorGlow = smoothstep(3.0, -1.0, height) * (0.25 + 0.75 * current * current * current);
    colour += glowColour * floorGlow * (0.02 + 0.35 * bands.x + 0.8 * rhythm.x) * intensity();

    // Contour lines creep upward with the phase; the mids make them bright.
    float contour = fract(height * 0.7 - 0.12 * motionPhase());
    float line = smoothstep(0.06, 0.0, abs(contour - 0.5) - 0.44);
    colour += glowColour * line * (0.05 + 0.55 * bands.y + 0.3 * bands.z) * glowAmount() * 2.0;

    // Signatures spread as rings from where the listener looks.
    vec3 eye = eyePosition();
    vec2 focus = eye.xz + cameraForward().xz * 16.0;
    float r = length(worldPosition.xz - focus);
    colour += glowColour * signatureFrontsAt(r, 1.6, landscape.frontPlaces, landscape.frontStrengths) * 0.9;

    float distance = length(worldPosition - eye);
    colour = mix(colour, landscape.fogColour.rgb, smoothstep(35.0, 130.0, distance));
    outColor = vec4(colour * (0.35 + 0.65 * intensity()), 1.0);
}
