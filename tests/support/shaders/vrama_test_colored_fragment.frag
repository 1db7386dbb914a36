#version 450 core
// The interpolated vertex colour, scaled by the inline bytes at binding 2.

layout(location = 0) in vec4 color;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 2) uniform Scale {
    vec4 scale;
};

void main()
{
    outColor = color * scale;
}
