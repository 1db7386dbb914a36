#version 450 core
// The vertex stage of every pass that reads whole textures (the post-processing
// chain, the mesh composites): one covering triangle with texture coordinates.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
}
