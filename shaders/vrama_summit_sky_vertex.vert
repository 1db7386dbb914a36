#version 450 core
// The sky behind everything: one triangle over the whole target at the far
// plane, carrying the (unnormalised) view direction of each corner, which
// interpolates exactly across the screen.

#include "vrama_summit_common.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec3 direction;
layout(location = 1) flat out vec3 sunDirection;
layout(location = 2) flat out vec3 sunColour;

void main()
{
    vec2 uv;
    vec4 position = fullscreenTrianglePosition(gl_VertexID, uv);
    float aspect = max(summit.lane[4].x, 0.1);
    direction = summitCameraBasis() * vec3(position.x * aspect / summitFocal, position.y / summitFocal, 1.0);
    sunDirection = summitSunDirection();
    sunColour = summitSunColour();
    gl_Position = vec4(position.xy, 1.0, 1.0);
}
