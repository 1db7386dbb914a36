#version 450 core
// Scatters every matter particle where its world makes it, each with a
// different remaining life so they do not all renew at once. One thread per
// particle.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_matter.glsl"

layout(std430, binding = 0) writeonly buffer Particles { vec4 particles[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= hfSurfaceGrid.w || i * 3u + 2u >= uint(particles.length())) return;
    vec4 position, velocity, look;
    hfSpawnMatter(hfLook(), i, hfSeed() * 17.0, position, velocity, look);
    position.w *= hfMatterRandom(i, 4.2);
    particles[i * 3u] = position;
    particles[i * 3u + 1u] = velocity;
    particles[i * 3u + 2u] = look;
}
