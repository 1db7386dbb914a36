#version 450 core
// The light of a fibre: a fine bright core in a soft glow carrying the energy
// the vertex stage found along it (fiberLight).

#include "vrama_musical_point_common.glsl"

layout(location = 0) in vec2 fiberCoordinate;
layout(location = 1) in vec2 fiberEnergy;
layout(location = 6) flat in vec3 fiberTint;
layout(location = 0) out vec4 outColor;

void main()
{
    float across = fiberCoordinate.y * 2.0;
    float core = exp(-across * across * 4.0);
    float glow = (1.0 - abs(fiberCoordinate.y)) * 0.25;
    vec3 colour = fiberTint * fiberEnergy.x * (core + glow) * (0.5 + 0.6 * glowAmount());
    colour += fiberTint * core * fiberEnergy.y * 0.3 * bandLevels().z;
    outColor = vec4(colour * (0.3 + 0.7 * intensity()), 0.0);
}
