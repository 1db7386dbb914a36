#version 450 core
// Stores each thread's coordinates in an rgba32f image and counts the threads
// that write. Threads past the image's edge must return without doing either.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0, rgba32f) uniform writeonly image2D target;

layout(std430, binding = 1) buffer Counter {
    uint writes;
};

layout(std140, binding = 2) uniform Parameters {
    float marker;
};

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(position, imageSize(target)))) return;
    imageStore(target, position, vec4(float(position.x), float(position.y), marker, 1.0));
    atomicAdd(writes, 1u);
}
