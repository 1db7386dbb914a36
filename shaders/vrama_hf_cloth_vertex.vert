#version 450 core
// A point of the simulated cloth (indexed by the triangle list), with its
// normal from the neighbouring points and its place on the sheet. A
// high-fidelity world draws its sheet as large as its "scale" about the
// middle of the frame it hangs from.

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_cloth.glsl"

layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };

layout(location = 0) out vec2 sheet;
layout(location = 1) out vec3 normal;
layout(location = 2) out vec3 world;
layout(location = 3) out float tension;

vec3 pointAt(ivec2 cell, ivec2 grid)
{
    cell = clamp(cell, ivec2(0), grid - 1);
    uint index = uint(cell.y * grid.x + cell.x) * 3u;
    return index < uint(points.length()) ? points[index].xyz : vec3(0.0);
}

void main()
{
    ivec2 grid = ivec2(max(hfClothGrid.xy, uvec2(1u)));
    uint i = uint(gl_VertexID);
    ivec2 cell = ivec2(int(i) % grid.x, int(i) / grid.x);
    vec3 p = pointAt(cell, grid);
    vec3 dx = pointAt(cell + ivec2(1, 0), grid) - pointAt(cell - ivec2(1, 0), grid);
    vec3 dy = pointAt(cell + ivec2(0, 1), grid) - pointAt(cell - ivec2(0, 1), grid);
    vec3 n = cross(dx, dy);
    normal = dot(n, n) > 1e-12 ? normalize(n) : vec3(0.0, 0.0, 1.0);
    sheet = vec2(cell) / vec2(max(grid - 1, ivec2(1)));
    if (hfFiller() == hfFillerWorld) {
        vec3 middle = hfClothAnchor(hfClothHang(), vec2(0.5));
        p = middle + (p - middle) * hfSceneScale();
    }
    world = p;
    uint anchor = i * 3u + 2u;
    tension = anchor < uint(points.length()) ? points[anchor].w : 0.0;
    gl_Position = hfClip(hfCamera(), p);
}
