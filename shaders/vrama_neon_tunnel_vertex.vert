#version 450 core
// Neon Tunnel's vertex stage at the economy tier: the covering triangle of
// vrama_visual_vertex, the point each pixel looks down the tube from (an
// affine map of the position, so interpolating it is exact) and the frame's
// values worked out once for the whole pass (vrama_neon_tunnel_frame.glsl).

#include "vrama_fullscreen_triangle.glsl"
#include "vrama_procedural_uniforms.glsl"
#include "vrama_neon_tunnel_frame.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 scenePosition;
layout(location = 2) out vec2 tunnelPoint;
layout(location = 3) flat out NeonTunnelFrame tunnelFrame;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    scenePosition = gl_Position.xy;
    tunnelPoint = neonTunnelPoint(scenePosition);
    tunnelFrame = neonTunnelFrame();
}
