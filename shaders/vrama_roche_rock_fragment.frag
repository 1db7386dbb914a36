#version 450 core
// Faceted dark basalt lit by the low sun and the planet, glowing at the
// edges while it is still hot from the kick or impact that threw it.

#include "vrama_roche_common.glsl"

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 normal;
layout(location = 2) in float glow;
layout(location = 0) out vec4 colour;

void main()
{
    vec3 n = normalize(normal);
    vec3 view = normalize(rocheEye() - worldPosition);
    float sun = max(dot(n, normalize(rocheSunDirection)), 0.0);
    float planet = max(dot(n, normalize(rochePlanetDirection)), 0.0);
    vec3 albedo = vec3(0.26, 0.24, 0.23) * (0.85 + 0.3 * roche.lane[1].y);
    vec3 lit = albedo * (1.4 * sun + 0.25 * planet * vec3(0.7, 0.8, 1.0) + 0.04);
    float rim = pow(1.0 - max(dot(n, view), 0.0), 2.5);
    lit += vec3(1.5, 0.5, 0.12) * glow * (0.4 + rim);
    float fog = 1.0 - exp(-length(worldPosition - rocheEye()) * 0.0035);
    colour = vec4(mix(lit, vec3(0.015, 0.016, 0.022), fog) * rocheBandLight(), 1.0);
}
