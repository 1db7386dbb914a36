#version 450 core
// The full-screen triangle coloured by a per-instance attribute.

layout(location = 1) in vec4 instanceColor;
layout(location = 0) out vec4 color;

void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    color = instanceColor;
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
