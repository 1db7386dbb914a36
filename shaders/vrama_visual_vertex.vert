#version 450 core
// The vertex stage of the full-screen procedural worlds and backgrounds: one
// covering triangle with texture coordinates (location 0) and the centred
// scene coordinates the worlds draw in (location 1): -1 … 1 on both axes, y up.
// The fragment stage multiplies x by its target's aspect ratio.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 scenePosition;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    scenePosition = gl_Position.xy;
}
