#version 450 core
// The gradient of the transported density (central differences of its
// amount, in units per voxel) beside the amount itself, cached once a frame
// for the volume's shading. Reads texture 0, writes image 1; 4 x 4 x 4 groups.

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 0) uniform sampler3D density;
layout(binding = 1, rgba16f) uniform writeonly image3D gradients;

float amount(ivec3 at, ivec3 size)
{
    float a = texelFetch(density, clamp(at, ivec3(0), size - 1), 0).a;
    return isnan(a) || isinf(a) ? 0.0 : a;
}

void main()
{
    ivec3 voxel = ivec3(gl_GlobalInvocationID);
    ivec3 target = imageSize(gradients);
    if (any(greaterThanEqual(voxel, target))) return;
    ivec3 size = textureSize(density, 0);
    ivec3 at = clamp(voxel * size / max(target, ivec3(1)), ivec3(0), size - 1);
    vec3 gradient = 0.5 * vec3(amount(at + ivec3(1, 0, 0), size) - amount(at - ivec3(1, 0, 0), size),
                               amount(at + ivec3(0, 1, 0), size) - amount(at - ivec3(0, 1, 0), size),
                               amount(at + ivec3(0, 0, 1), size) - amount(at - ivec3(0, 0, 1), size));
    imageStore(gradients, voxel, vec4(gradient, amount(at, size)));
}
