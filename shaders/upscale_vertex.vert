#version 450 core
// One covering triangle for the spatial upscale: uv spans the output and maps onto the whole source.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
