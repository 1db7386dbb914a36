#version 450 core
// Seeds the heated surface: a crust over faint warmth, with vents where heat
// will well up. One thread per cell.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_surface.glsl"

layout(std430, binding = 0) writeonly buffer Cells { vec4 cells[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec2 grid = max(hfSurfaceGrid.xy, uvec2(1u));
    if (i >= grid.x * grid.y || i * 3u + 2u >= uint(cells.length())) return;
    vec2 uv = (vec2(i % grid.x, i / grid.x) + 0.5) / vec2(grid);
    float seed = hfSeed();
    float noise = hfHash(uv * 37.0 + seed * 13.0);
    float vent = hfVent(uv, seed);
    float heat = 0.15 + 0.25 * noise + 0.6 * vent;
    if (hfFiller() == hfFillerWorld) {
        // worldheart's field is the globe's longitude and latitude: deep heat
        // under the land's faults; obsidian-dunes' field is the ground under
        // the dunes: sand height in z, glass fractures where the vents are.
        float height = hfLook() == 2 ? 0.12 * sin(uv.x * 11.0 + seed * 5.0) * cos(uv.y * 6.0) : 0.0;
        cells[i * 3u] = vec4(heat * (hfLook() == 1 ? hfMaterial.z + 0.3 : 0.6), 0.75 - 0.4 * vent, height, 0.0);
        cells[i * 3u + 1u] = vec4(0.0);
        cells[i * 3u + 2u] = vec4(uv, noise, vent);
        return;
    }
    cells[i * 3u] = vec4(heat, 0.75 - 0.4 * vent, 0.0, 0.0);
    cells[i * 3u + 1u] = vec4(0.0);
    cells[i * 3u + 2u] = vec4(uv, noise, vent);
}
