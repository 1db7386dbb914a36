#version 450 core
// Empties every cell of the spatial grid before the particles are sorted in.
// One thread per cell.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"

layout(std430, binding = 0) writeonly buffer Heads { uint heads[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint cells = hfSpatialGrid.x * hfSpatialGrid.y * hfSpatialGrid.z;
    if (i >= cells || i >= uint(heads.length())) return;
    heads[i] = 0xFFFFFFFFu;
}
