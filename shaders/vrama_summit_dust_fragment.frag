#version 450 core
// A soft puff of powder, densest in its middle, veiling what lies behind it.

layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 colour;

void main()
{
    float r2 = dot(corner, corner);
    if (r2 > 1.0) discard;
    colour = vec4(tint.rgb, tint.a * (1.0 - r2) * (1.0 - r2));
}
