#version 450 core
// A mote: a soft round point of light, premultiplied.

layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 moteColour;
layout(location = 0) out vec4 colour;

void main()
{
    float r = dot(corner, corner);
    if (r > 1.0) discard;
    float a = (1.0 - r) * (1.0 - r) * moteColour.a;
    colour = vec4(moteColour.rgb * a, a * 0.6);
}
