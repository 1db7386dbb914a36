#version 450 core
// One covering triangle for the EDR post-processing pass: the composited frame
// read upright at the output size, with the look's per-frame values.

#include "vrama_fullscreen_triangle.glsl"

#define VRAMA_POST_FRAME_WRITER
#include "vrama_post_look_frame.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    writePostLookFrame();
}
