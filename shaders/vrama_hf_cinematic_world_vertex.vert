#version 450 core
// The full-screen triangle of the cinematic worlds' scene, with what its
// pixels need of the force bus (see vrama_hf_force_glow_vertex.glsl) and the
// camera bases their screen motion is measured with, and what they share of
// the frame (vrama_hf_cinematic_frame.glsl).

#define VRAMA_HF_UNIFORMS_BINDING 2
#include "vrama_hf_force_glow_vertex.glsl"
#include "vrama_hf_camera_bases_out.glsl"
#define VRAMA_HF_FRAME_OUT
#include "vrama_hf_cinematic_frame.glsl"

void main()
{
    hfForceGlowVertex();
    hfPassCameraBases();
    hfCinematicFrameOut();
}
