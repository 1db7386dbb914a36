#version 450 core
// The full-screen triangle of the high-fidelity composites: 3 vertices, no
// vertex buffer. uv runs from (0, 0) at the top-left to (1, 1) at the
// bottom-right, the way texture rows run, so a sampled texture lands upright.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
