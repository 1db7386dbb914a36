#version 450 core
// Hangs the fabric at rest: every point on its frame, held points fixed, no
// velocity yet. One thread per point.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_cloth.glsl"

layout(std430, binding = 0) writeonly buffer Points { vec4 points[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec2 grid = hfCellGrid();
    if (i >= grid.x * grid.y || i * 3u + 2u >= uint(points.length())) return;
    uvec2 cell = uvec2(i % grid.x, i / grid.x);
    int hang = hfClothHang();
    vec3 anchor = hfClothAnchor(hang, hfCellUV(cell, grid));
    float inverseMass = hfClothHeld(hang, cell, grid) ? 0.0 : 1.0;
    points[i * 3u] = vec4(anchor, inverseMass);
    points[i * 3u + 1u] = vec4(anchor, 0.0);
    points[i * 3u + 2u] = vec4(anchor, 0.0);
}
