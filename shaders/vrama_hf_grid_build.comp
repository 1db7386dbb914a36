#version 450 core
// Sorts the particles into the spatial grid as linked lists, each cell's list
// kept in descending particle order: a particle walks its cell's list to the
// first smaller index and links itself in there with a compare-and-swap,
// retrying from the head when another particle got there first. Whatever
// order the threads run in, the lists come out the same, so a neighbour walk
// (and what its visit budget leaves out) is the same on every run. Each
// particle's position is also copied into the positions image (image 0,
// see hfParticleTexel) for the neighbour walk of the step that follows.
// One thread per particle.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 3
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_matter.glsl"

layout(std430, binding = 0) readonly buffer Particles { vec4 particles[]; };
layout(std430, binding = 1) coherent buffer Heads { uint heads[]; };
layout(std430, binding = 2) coherent buffer Links { uint links[]; };
layout(binding = 0, rgba32f) uniform writeonly image2D positions;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint count = min(hfSurfaceGrid.w, uint(links.length()));
    if (i >= count || i * 3u + 2u >= uint(particles.length())) return;
    vec4 position = particles[i * 3u];
    imageStore(positions, hfParticleTexel(i), position);
    uint cell = hfMatterCellIndex(hfMatterCell(position.xyz));
    if (cell >= uint(heads.length())) {
        links[i] = hfNoParticle;
        return;
    }
    // Every failed swap means another particle went in; the bound only keeps
    // a corrupted list from spinning forever.
    uint steps = 0u;
    uint bound = 4u * count + 64u;
    while (steps < bound) {
        bool atHead = true;
        uint previous = 0u;
        uint next = heads[cell];
        while (next != hfNoParticle && next > i && next < count && steps < bound) {
            atHead = false;
            previous = next;
            next = links[next];
            ++steps;
        }
        links[i] = next;
        memoryBarrierBuffer();
        uint found = atHead ? atomicCompSwap(heads[cell], next, i) : atomicCompSwap(links[previous], next, i);
        if (found == next) return;
        ++steps;
    }
}
