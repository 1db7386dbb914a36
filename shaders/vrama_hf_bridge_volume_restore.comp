#version 450 core
// Restores the transported density and velocity volumes from a snapshot of
// any size: each voxel takes the trilinear sample at its place in the
// snapshot's grid, read only inside that grid. Reads textures 0 and 2,
// writes images 1 and 3; 4 x 4 x 4 groups.

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#include "vrama_hf_volume.glsl"

layout(binding = 0) uniform sampler3D densityIn;
layout(binding = 1, rgba16f) uniform writeonly image3D densityOut;
layout(binding = 2) uniform sampler3D velocityIn;
layout(binding = 3, rgba16f) uniform writeonly image3D velocityOut;

void main()
{
    ivec3 voxel = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(densityOut);
    if (any(greaterThanEqual(voxel, size))) return;
    vec3 uvw = (vec3(voxel) + 0.5) / vec3(size);
    imageStore(densityOut, voxel, hfFinite(hfVolumeSample(densityIn, uvw)));
    if (all(lessThan(voxel, imageSize(velocityOut))))
        imageStore(velocityOut, voxel, hfFinite(hfVolumeSample(velocityIn, uvw)));
}
