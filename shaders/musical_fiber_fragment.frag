#version 450 core
// The light of a fibre: a fine bright core in a soft glow, with packets of
// energy running along it at the pace of the music, a surge from the root on
// every kick and a bright front for each signature.

#include "vrama_musical_point_common.glsl"

layout(location = 0) in vec2 fiberCoordinate;
layout(location = 5) flat in float fiberStrand;
layout(location = 6) flat in vec3 fiberTint;
layout(location = 0) out vec4 outColor;

void main()
{
    float t = fiberCoordinate.x;
    float across = fiberCoordinate.y * 2.0;
    float core = exp(-across * across * 4.0);
    float glow = (1.0 - abs(fiberCoordinate.y)) * 0.25;

    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    float speed = motionCurves().x;
    float h = hash11(fiberStrand + 0.5);

    // Packets travelling from root to tip.
    float packets = 0.0;
    for (int k = 0; k < 2; ++k) {
        float at = fract(0.06 * motionPhase() * speed * (0.7 + 0.5 * h) + h + float(k) * 0.5);
        float d = (t - at) * 28.0;
        packets += exp(-d * d);
    }
    // The kick surges up from the root; signatures send fronts along every fibre.
    float surge = rhythm.x * exp(-t * 2.5);
    float fronts = signatureFronts(t, 0.45, 0.05);

    float energy = 0.08 + 0.15 * bands.w + 0.12 * bands.y + packets * (0.35 + 0.6 * bands.z + 0.4 * rhythm.y) +
                   0.6 * surge + 0.8 * fronts;
    vec3 colour = fiberTint * energy * (core + glow) * (0.5 + 0.6 * glowAmount());
    colour += fiberTint * core * packets * 0.3 * bands.z;
    outColor = vec4(colour * (0.3 + 0.7 * intensity()), 0.0);
}
