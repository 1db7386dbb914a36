#version 450 core
// The full-screen pass of the procedural and point worlds: one covering
// triangle with texture coordinates (location 0) and the normalised device
// position (location 1, -1 … 1, y up in clip space) from which the worlds
// build their view rays.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 devicePosition;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    devicePosition = gl_Position.xy;
}
