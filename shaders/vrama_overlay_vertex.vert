#version 450 core
// One covering triangle for the layer-compositing pass: uv is the canvas position, y from the top.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
