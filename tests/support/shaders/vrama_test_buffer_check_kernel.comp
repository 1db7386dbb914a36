#version 450 core
// Counts the floats of a buffer of width × height that do not hold x + 1000 y.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer Positions {
    float positions[];
};
layout(std430, binding = 1) buffer Counter {
    uint wrong;
};
layout(std140, binding = 2) uniform Size {
    uvec4 size;
};

void main()
{
    uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, size.xy))) return;
    if (positions[p.y * size.x + p.x] != float(p.x) + 1000.0 * float(p.y)) atomicAdd(wrong, 1u);
}
