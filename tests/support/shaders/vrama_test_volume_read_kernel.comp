#version 450 core
// Copies a 3-D rgba16Float texture into a buffer of vec4, x fastest, so a
// test can read a volume back.

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 0) uniform sampler3D volume;
layout(std430, binding = 0) writeonly buffer Voxels { vec4 voxels[]; };

void main()
{
    ivec3 size = textureSize(volume, 0);
    ivec3 at = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(at, size))) return;
    voxels[(at.z * size.y + at.y) * size.x + at.x] = texelFetch(volume, at, 0);
}
