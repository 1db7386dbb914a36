#version 450 core
// The light of a fibre: a fine bright core in a soft glow, with packets of
// energy running along it at the pace of the music, a surge from the root on
// every kick and a bright front for each signature.

#include "vrama_musical_point_common.glsl"

layout(location = 0) in vec2 fiberCoordinate;
layout(location = 5) flat in float fiberStrand;
layout(location = 0) out vec4 outColor;

void main()
{
    float t = fiberCoordinate.x;
    float across = fiberCoordinate.y * 3.0;
    float core = exp(-across * across * 3.0);
    float glow = exp(-across * across * 0.45) * 0.35;

    vec4 bands = bandLevels();
    vec4 rhythm = rhythmLevels();
    float speed = motionCurves().x;
    float h = hash11(fiberStrand + 0.5);

    // Packets travelling from root to tip.
    float packets = 0.0;
    for (int k = 0; k < 3; ++k) {
        float at = fract(0.06 * motionPhase() * speed * (0.7 + 0.5 * h) + h + float(k) / 3.0);
        float d = (t - at) * 28.0;
        packets += exp(-d * d);
    }
    // The kick surges up from the root; signatures send fronts along every fibre.
    float surge = rhythm.x * exp(-t * 2.5);
    float fronts = signatureFronts(t, 0.45, 0.05);

    float energy = 0.25 + 0.5 * bands.w + 0.45 * bands.y + packets * (0.6 + 1.2 * bands.z + 0.8 * rhythm.y) +
                   1.6 * surge + 1.5 * fronts;
    vec3 colour = fiberColour(fiberStrand) * energy * (core + glow) * (0.6 + 0.8 * glowAmount());
    colour += vec3(1.0) * core * packets * 0.25 * bands.z;
    outColor = vec4(colour * (0.3 + 0.7 * intensity()), 0.0);
}
