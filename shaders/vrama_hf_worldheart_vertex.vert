#version 450 core
// The full-screen triangle of the worldheart globe, with the pixel's
// unnormalised camera ray (linear across the screen, so carried exactly) and
// the camera bases and the frame's shared values passed flat
// (vrama_hf_camera_bases_out.glsl, vrama_hf_worldheart_frame.glsl).

#define VRAMA_HF_UNIFORMS_BINDING 2
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_camera_bases_out.glsl"
#define VRAMA_HF_FRAME_OUT
#include "vrama_hf_worldheart_frame.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 hfViewRay;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    hfViewRay = hfUnnormalisedRay(hfCamera(), uv);
    hfPassCameraBases();
    hfWorldheartFrameOut();
}
