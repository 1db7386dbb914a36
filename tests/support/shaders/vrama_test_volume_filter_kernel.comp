#version 450 core
// Samples a 3-D texture at given points both ways the volume kernels can:
// trilinear from eight texel fetches and through the texture unit, so a test
// can hold the fast path to the exact one. One thread per point.

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

#include "vrama_hf_volume.glsl"

layout(binding = 0) uniform sampler3D volume;
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };
layout(std430, binding = 1) writeonly buffer Samples { vec4 samples[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(points.length())) return;
    samples[i * 2u] = hfVolumeSample(volume, points[i].xyz);
    samples[i * 2u + 1u] = hfVolumeFiltered(volume, points[i].xyz);
}
