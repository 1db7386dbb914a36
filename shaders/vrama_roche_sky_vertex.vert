#version 450 core
// The sky behind everything: one triangle over the whole target at the far
// plane, carrying the (unnormalised) view direction of each corner, which
// interpolates exactly across the screen.

#include "vrama_roche_common.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec3 direction;

void main()
{
    vec2 uv;
    vec4 position = fullscreenTrianglePosition(gl_VertexID, uv);
    float aspect = max(roche.lane[4].x, 0.1);
    direction = rocheCameraBasis() * vec3(position.x * aspect / rocheFocal, position.y / rocheFocal, 1.0);
    gl_Position = vec4(position.xy, 1.0, 1.0);
}
