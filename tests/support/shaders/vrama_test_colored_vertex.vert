#version 450 core
// Positions and colours from a vertex buffer; an optional per-style offset.

layout(location = 0) in vec2 position;
layout(location = 1) in vec4 vertexColor;
layout(location = 0) out vec4 color;

#include "vrama_test_common.glsl"

void main()
{
    color = vertexColor;
    gl_Position = vec4(position + testStyleOffset(), 0.5, 1.0);
}
