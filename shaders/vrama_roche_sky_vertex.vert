#version 450 core
// The sky behind everything: one triangle over the whole target at the far
// plane, carrying the view direction of each corner.

#include "vrama_roche_common.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 ndc;

void main()
{
    vec2 uv;
    vec4 position = fullscreenTrianglePosition(gl_VertexID, uv);
    ndc = position.xy;
    gl_Position = vec4(position.xy, 1.0, 1.0);
}
