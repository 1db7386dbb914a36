#version 450 core
// One iteration of the cloth's XPBD solve, Jacobi style: each point gathers
// the corrections of its twelve distance constraints (four stretch, four
// shear, four bend) from the current positions and writes its moved position
// into the other buffer. Each point keeps its own twelve multipliers, which
// start from zero every substep; both ends of a constraint compute the same
// multiplier from the same positions. One thread per point.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 3
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_cloth.glsl"

layout(std430, binding = 0) readonly buffer Current { vec4 current[]; };
layout(std430, binding = 1) writeonly buffer Next { vec4 next[]; };
layout(std430, binding = 2) buffer Multipliers { float lambdas[]; };

const ivec2 offsets[12] = ivec2[12](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1),
                                    ivec2(1, 1), ivec2(-1, -1), ivec2(1, -1), ivec2(-1, 1),
                                    ivec2(2, 0), ivec2(-2, 0), ivec2(0, 2), ivec2(0, -2));

float compliance(int c)
{
    if (c < 4) return 1e-7;    // stretch: nearly stiff
    if (c < 8) return 2e-6;    // shear
    return 4e-4;               // bend: soft
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec2 grid = hfCellGrid();
    uint points = grid.x * grid.y;
    if (i >= points || points * 3u > uint(current.length()) || i * 3u + 2u >= uint(next.length()) ||
        i * 12u + 11u >= uint(lambdas.length()))
        return;
    vec4 position = current[i * 3u];
    vec4 anchor = current[i * 3u + 2u];
    ivec2 cell = ivec2(int(i % grid.x), int(i / grid.x));
    float h = max(hfStep(), 1e-4);
    float wi = position.w;

    vec3 correction = vec3(0.0);
    float tension = 0.0;
    for (int c = 0; c < 12; ++c) {
        ivec2 other = cell + offsets[c];
        if (any(lessThan(other, ivec2(0))) || any(greaterThanEqual(other, ivec2(grid)))) continue;
        uint j = uint(other.y) * grid.x + uint(other.x);
        vec4 q = current[j * 3u];
        float wsum = wi + q.w;
        if (wsum <= 0.0) continue;
        vec3 d = position.xyz - q.xyz;
        float len = length(d);
        if (len < 1e-6) continue;
        float rest = length(anchor.xyz - current[j * 3u + 2u].xyz);
        // The membrane is cut tighter than its frame the more "fabricTension"
        // it has, and slacker (so it droops) the less.
        if (hfFiller() == hfFillerWorld && hfLook() == 6) rest *= 1.0 + 0.18 * (0.72 - clamp(hfMaterial.x, 0.0, 1.0));
        float violation = len - rest;
        // A high-fidelity world stiffens its fabric with its tension parameter.
        float stiffness = hfFiller() == hfFillerWorld ? mix(4.0, 0.25, clamp(hfMaterial.x, 0.0, 1.0)) : 1.0;
        float alpha = compliance(c) * stiffness / (h * h);
        float lambda = lambdas[i * 12u + uint(c)];
        float delta = (-violation - alpha * lambda) / (wsum + alpha);
        lambdas[i * 12u + uint(c)] = lambda + delta;
        correction += wi * delta * (d / len);
        tension += abs(violation);
    }
    // Jacobi corrections overlap; a relaxed step keeps the solve stable.
    vec3 moved = position.xyz + 0.3 * correction;
    if (any(isnan(moved)) || any(isinf(moved))) moved = anchor.xyz;
    moved = clamp(moved, vec3(-hfClothBound), vec3(hfClothBound));
    next[i * 3u] = vec4(moved, wi);
    next[i * 3u + 1u] = current[i * 3u + 1u];
    next[i * 3u + 2u] = vec4(anchor.xyz, tension);
}
