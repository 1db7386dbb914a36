#version 450 core
// Copies the cells of a thermal or fabric medium into the surface texture
// the scene samples, one texel per cell: a thermal cell as heat, crust,
// height and glow (export mode 1), a cloth point as its position and tension
// (mode 2). One thread per cell.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"

layout(std430, binding = 0) readonly buffer Cells { vec4 cells[]; };
layout(binding = 0, rgba16f) uniform writeonly image2D surface;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    ivec2 size = imageSize(surface);
    if (i >= uint(size.x * size.y) || i * 3u + 2u >= uint(cells.length())) return;
    ivec2 texel = ivec2(int(i) % size.x, int(i) / size.x);
    int mode = int(hfDynamics.z + 0.5);
    vec4 value = mode == 2 ? vec4(cells[i * 3u].xyz, cells[i * 3u + 2u].w) : cells[i * 3u];
    if (any(isnan(value)) || any(isinf(value))) value = vec4(0.0);
    imageStore(surface, texel, value);
}
