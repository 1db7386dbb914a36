#version 450 core
// One covering triangle for the 60 Hz reaction pass over the newest real frame.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
