#version 450 core
// The full-screen triangle of the fabric worlds' sky, with what its pixels
// need of the force bus (see vrama_hf_force_glow_vertex.glsl).

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_force_glow_vertex.glsl"

void main() { hfForceGlowVertex(); }
