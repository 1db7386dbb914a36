#version 450 core
// One covering triangle for the EDR post-processing pass: the composited frame read upright at the output size.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
