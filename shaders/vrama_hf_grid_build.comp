#version 450 core
// Sorts the particles into the spatial grid as linked lists: each particle
// swaps itself in as its cell's head and links to the previous head. One
// thread per particle.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 3
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_matter.glsl"

layout(std430, binding = 0) readonly buffer Particles { vec4 particles[]; };
layout(std430, binding = 1) buffer Heads { uint heads[]; };
layout(std430, binding = 2) writeonly buffer Links { uint links[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= hfSurfaceGrid.w || i * 3u + 2u >= uint(particles.length()) || i >= uint(links.length())) return;
    uint cell = hfMatterCellIndex(hfMatterCell(particles[i * 3u].xyz));
    if (cell >= uint(heads.length())) {
        links[i] = hfNoParticle;
        return;
    }
    links[i] = atomicExchange(heads[cell], i);
}
