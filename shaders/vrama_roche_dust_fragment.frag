#version 450 core
// A soft round mote, brightest in its middle; added to what lies behind.

layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 colour;

void main()
{
    float r2 = dot(corner, corner);
    if (r2 > 1.0) discard;
    float falloff = exp(-r2 * 3.5);
    colour = vec4(tint.rgb, tint.a * falloff);
}
