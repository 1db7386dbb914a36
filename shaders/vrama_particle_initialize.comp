#version 450 core
// Seeds a particle world: every particle gets its world's birthplace, speed,
// colour and lifetime from the seed. The first generation's ages are spread
// through their lives so the population never respawns in step.
// Bindings: storage 0 the particles (written), uniform 1 the block, uniform 2
// the 32-bit seed, storage 3 the rig joints and uniform 4 the rig uniforms
// (read for completeness; the particle worlds' rig is empty).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#define PARTICLE_BLOCK_BINDING 1
#include "vrama_particle_common.glsl"
#include "vrama_particle_world_motion.glsl"

layout(std430, binding = 0) writeonly buffer Particles {
    Particle particles[];
};
layout(std140, binding = 2) uniform Seed {
    uint seed;
};
layout(std140, binding = 4) uniform RigUniforms {
    uvec4 rigCounts;
    vec4 rigControls;
};

void main()
{
    uint index = gl_GlobalInvocationID.x;
    if (index >= particleCount()) return;
    int code = worldCode();
    vec4 r = particleRandom(index, seed, 0.0);
    Particle p = spawnParticle(index, r, 0.0, code);
    // Cold start: each particle's generation carries the seed so later respawns differ per seed.
    p.seed.w = float(seed & 0xffffu);
    particles[index] = p;
}
