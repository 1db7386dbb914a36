#version 450 core
// One covering triangle for the SDR conversion: the finished extended-range frame read upright onto the 8-bit target.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
