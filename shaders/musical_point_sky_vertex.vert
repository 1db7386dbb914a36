#version 450 core
// The point worlds' sky: the full-screen triangle of vrama_procedural_vertex
// (uv at location 0, device position at location 1) on the far plane, so the
// landscape can draw its sky after its ground and shade only the pixels the
// ground leaves.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 devicePosition;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    devicePosition = gl_Position.xy;
    gl_Position.z = gl_Position.w;
}
