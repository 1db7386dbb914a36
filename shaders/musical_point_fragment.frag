#version 450 core
// A soft round point: a bright core with a glowing rim, added to the picture.

layout(location = 2) in vec4 pointColour;
layout(location = 0) out vec4 outColor;

void main()
{
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(p, p);
    // The core's bell exp(-4r²) as (1 - r²/2)⁸: the same glow for a few
    // multiplies instead of an exponential on every covered pixel (r² is at
    // most 2 in the sprite's corners, so the base never goes below zero).
    float core = 1.0 - 0.5 * r2;
    core *= core;
    core *= core;
    core *= core;
    float halo = (1.0 - r2) * 0.35;
    // Outside the disc the point adds nothing: a zero blended in costs a
    // software rasteriser less than a discard.
    outColor = vec4(r2 > 1.0 ? vec3(0.0) : pointColour.rgb * (core + halo), 0.0);
}
