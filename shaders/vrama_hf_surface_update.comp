#version 450 core
// One step of the heated surface: heat diffuses to the four neighbours,
// drifts with the melt, cools into crust and is fed at the vents (by the
// low band and the rhythm) and at the force records (the force bus, or the
// hybrid's signature sources). Crust melts where it is hot. Reads the
// current cells, writes the other buffer. One thread per cell.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 3
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_surface.glsl"

layout(std430, binding = 0) readonly buffer Current { vec4 current[]; };
layout(std430, binding = 1) writeonly buffer Next { vec4 next[]; };
#define VRAMA_HF_FORCE_STORAGE_BINDING 2
#include "vrama_hf_force_records.glsl"

float heatAt(ivec2 cell, ivec2 grid)
{
    cell = clamp(cell, ivec2(0), grid - 1);
    return current[uint(cell.y * grid.x + cell.x) * 3u].x;
}

void main()
{
    // The records' centres and strengths are read first, at fixed places and
    // outside any branch, so the software rasteriser reads each once for a
    // whole group of cells rather than cell by cell. Places past a shorter
    // binding are never used (k < count).
    vec4 centres[hfForceCapacity];
    float strengths[hfForceCapacity];
    for (uint k = 0u; k < hfForceCapacity; ++k) {
        centres[k] = hfForceRecord(k * 3u);
        strengths[k] = hfForceRecord(k * 3u + 1u).w;
    }

    uint i = gl_GlobalInvocationID.x;
    ivec2 grid = ivec2(max(hfSurfaceGrid.xy, uvec2(1u)));
    uint cells = uint(grid.x * grid.y);
    if (i >= cells || cells * 3u > uint(current.length()) || i * 3u + 2u >= uint(next.length())) return;
    ivec2 cell = ivec2(int(i) % grid.x, int(i) / grid.x);
    vec4 state = current[i * 3u];
    vec4 flow = current[i * 3u + 1u];
    vec4 seed = current[i * 3u + 2u];
    float h = hfStep();
    vec4 bands = max(hfBands, vec4(0.0));
    vec4 pulses = max(hfPulses, vec4(0.0));

    float left = heatAt(cell + ivec2(-1, 0), grid), right = heatAt(cell + ivec2(1, 0), grid);
    float down = heatAt(cell + ivec2(0, -1), grid), up = heatAt(cell + ivec2(0, 1), grid);
    float laplacian = left + right + down + up - 4.0 * state.x;
    // The melt runs downhill in heat, slowly.
    vec2 gradient = vec2(right - left, up - down) * 0.5;
    vec2 drift = mix(flow.xy, -gradient * 0.6, clamp(h * 2.0, 0.0, 1.0));
    float upstream = heatAt(cell - ivec2(sign(drift) * step(0.05, abs(drift))), grid);

    float heat = state.x + h * (1.6 * laplacian + 0.8 * (upstream - state.x) * length(drift));
    // Cooling: a hot cell loses heat into crust, a crusted one insulates.
    float cooling = 0.35 + 0.25 * (1.0 - state.y);
    heat -= h * cooling * heat;
    float feed = (0.35 * bands.x + 1.4 * pulses.x + 0.4 * pulses.y) * seed.w + 0.05 * bands.w;
    heat += h * 2.2 * feed;

    vec2 place = seed.xy * 2.0 - 1.0;
    uint count = hfForceCount(hfBoundForceVec4s());
    for (uint k = 0u; k < hfForceCapacity; ++k) {
        vec4 centre = centres[k];
        float strength = max(strengths[k], 0.0);
        vec2 offset = place - centre.xy;
        float radius = max(centre.w, 0.01) * 0.5;
        float feedAt = h * 1.8 * strength * exp(-dot(offset, offset) / (radius * radius));
        heat += k < count ? feedAt : 0.0;
    }
    heat = clamp(heat, 0.0, hfMaximumHeat);

    if (hfFiller() == hfFillerWorld && hfLook() == 2) {
        // obsidian-dunes: sand slides where the slope passes its rest angle
        // (avalanches, more of them on kicks and with the avalanche
        // parameter), the wind carries it downwind, and heat shows as
        // glowing fractures in the glass underneath.
        float hl = current[uint(cell.y * grid.x + max(cell.x - 1, 0)) * 3u].z;
        float hr = current[uint(cell.y * grid.x + min(cell.x + 1, grid.x - 1)) * 3u].z;
        float hd = current[uint(max(cell.y - 1, 0) * grid.x + cell.x) * 3u].z;
        float hu = current[uint(min(cell.y + 1, grid.y - 1) * grid.x + cell.x) * 3u].z;
        float slopeLimit = 0.05 / (1.0 + hfDynamics.x * (1.0 + 2.0 * pulses.x));
        float slide = 0.0;
        for (int k = 0; k < 4; ++k) {
            float n = k == 0 ? hl : k == 1 ? hr : k == 2 ? hd : hu;
            float d = state.z - n;
            slide += d > slopeLimit ? -(d - slopeLimit) : (-d > slopeLimit ? (-d - slopeLimit) : 0.0);
        }
        float sand = state.z + h * (1.5 * slide * 0.25 + hfMaterial.z * 0.2 * (hl - state.z));
        float fracture = clamp(heat * 0.5, 0.0, 2.0);
        vec4 dune = vec4(heat, state.y, clamp(sand, -0.3, 0.3), smoothstep(0.3, 1.5, fracture));
        if (any(isnan(dune)) || any(isinf(dune))) dune = vec4(0.2, 0.7, 0.0, 0.0);
        next[i * 3u] = dune;
        next[i * 3u + 1u] = vec4(clamp(drift, vec2(-2.0), vec2(2.0)), flow.z + h, abs(slide));
        next[i * 3u + 2u] = seed;
        return;
    }
    float crust = state.y + h * (0.5 * (1.0 - smoothstep(0.2, 1.2, heat)) - 0.9 * smoothstep(0.8, 2.0, heat));
    crust = clamp(crust, 0.0, 1.0);
    float height = mix(state.z, 0.08 * crust - 0.03 * heat, clamp(h * 3.0, 0.0, 1.0));
    float glow = smoothstep(0.5, 2.5, heat) * (1.0 - 0.7 * crust);

    vec4 nextState = vec4(heat, crust, height, glow);
    if (any(isnan(nextState)) || any(isinf(nextState))) nextState = vec4(0.2, 0.7, 0.0, 0.0);
    next[i * 3u] = nextState;
    next[i * 3u + 1u] = vec4(clamp(drift, vec2(-2.0), vec2(2.0)), flow.z + h, 0.0);
    next[i * 3u + 2u] = seed;
}
