#version 450 core
// The presentation pass's one triangle over the whole drawable. drawableUV runs
// from (0, 0) at the drawable's top-left to (1, 1) at its bottom-right; the
// fragment stage places the source inside it.

#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 drawableUV;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, drawableUV);
}
