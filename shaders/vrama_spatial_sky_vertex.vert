#version 450 core
// The sky's covering triangle behind a spatial procedural world: the
// full-screen pass's texture coordinates (location 0) and normalised device
// position (location 1), on the far plane. Drawn after the scene with the
// depth test and at depth 1 exactly, it is shaded only where nothing nearer
// was drawn: a depth written by the fragment stage instead would have every
// pixel shaded before the test.

// It also works out, once a frame, what every pixel of the sky shares
// (vrama_spatial_sky_frame.glsl).

#include "vrama_fullscreen_triangle.glsl"
#include "vrama_spatial_records.glsl"
#include "vrama_spatial_vertex_blocks.glsl"
#include "vrama_spatial_common.glsl"
#define SPATIAL_FRAME_OUT
#include "vrama_spatial_sky_frame.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 devicePosition;

void main()
{
    vec4 position = fullscreenTrianglePosition(gl_VertexID, uv);
    devicePosition = position.xy;
    spatialSkyFrameOut(position.xy);
    gl_Position = vec4(position.xy, 1.0, 1.0);
}
