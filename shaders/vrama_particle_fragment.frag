#version 450 core
// A particle's sprite: a soft round glow with a hot core, drawn additively
// (colour times its alpha), elongated when the vertex stage made it a streak.
// Molten overhang's spray sprites are embers: only their bright sparks show.

#include "vrama_particle_common.glsl"

layout(location = 0) in vec2 corner;
layout(location = 1) in vec2 shape;
layout(location = 2) in vec4 tint;
layout(location = 0) out vec4 colour;

void main()
{
    // Glow and core fall off as sixteenth powers, within a few hundredths
    // of exp(-4 r²) and exp(-22 r²) and far cheaper on a software rasteriser.
    float r2 = dot(corner, corner);
    float glow = max(1.0 - r2 * 0.25, 0.0);
    float core = max(1.0 - r2 * 1.375, 0.0);
    glow *= glow; glow *= glow; glow *= glow; glow *= glow;
    core *= core; core *= core; core *= core; core *= core;
    vec3 c = tint.rgb * glow + vec3(1.0) * core * 0.6;
    float strength = shape.x * (0.55 + 0.45 * intensity()) * bandLight() * populationLight(worldCode());
    if (worldCode() == worldMolten) strength *= smoothstep(0.75, 1.0, shape.x);
    // The pass weighs colour by alpha: alpha 1 adds the glow as it stands.
    colour = vec4(c * strength, 1.0);
}
