#version 450 core
// What every texel of a frame's Craft field steps shares, worked out once a
// frame before them (one invocation per node record): each node's lanes with
// the musical mappings applied, and the force fields' centres, radii, reach
// exponents and strengths packed in node order. The steps read them as
// uniforms: worked out per workgroup instead, the software rasteriser ran the
// mapping loops for every batch of invocations, more than the step itself.

#include "craft_records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std140, binding = 0) uniform CraftFrame {
    vec4 craftTime;
    vec4 craftBands;
    vec4 craftRhythm;
    vec4 craftArc;
    vec4 craftState;
    uvec4 craftCounts;
    uvec4 craftPass;
};
layout(std430, binding = 1) readonly buffer CraftNodes { CraftGPUNode craftNodes[]; };
layout(std430, binding = 2) readonly buffer CraftMappings { CraftGPUMapping craftMappings[]; };
// The layout of craft_flow_update's CraftFieldShared block, which reads it.
layout(std430, binding = 3) writeonly buffer CraftFieldShared {
    vec4 sharedLanes[64 * 3];      // node i's lanes at 3i ... 3i + 2
    vec4 sharedForceShape[64];     // centre x, y, radius, reach exponent
    vec4 sharedForceStrength[16];  // four a vector
    uvec4 sharedForceCount;
};

#include "craft_lanes.glsl"

shared vec4 nodeForceShape[64];   // a radius below 0 marks a node that is no force field
shared float nodeForceStrength[64];

void main()
{
    const uint count = min(craftCounts.x, 64u);
    const uint i = gl_LocalInvocationIndex;
    vec4 a = vec4(0.0), b = vec4(0.0), c = vec4(0.0);
    if (i < count) craftMappedLanes(i, a, b, c);
    sharedLanes[i * 3u] = a;
    sharedLanes[i * 3u + 1u] = b;
    sharedLanes[i * 3u + 2u] = c;
    const bool force = i < count && craftNodes[i].header.x == craftKindForce;
    nodeForceShape[i] = force ? craftForceShape(a, b) : vec4(-1.0);
    nodeForceStrength[i] = (a.x - 0.5) * 4.0;
    memoryBarrierShared();
    barrier();
    if (i == 0u) {
        uint kept = 0u;
        for (uint k = 0u; k < count; ++k) {
            if (nodeForceShape[k].z < 0.0) continue;
            sharedForceShape[kept] = nodeForceShape[k];
            sharedForceStrength[kept / 4u][kept % 4u] = nodeForceStrength[k];
            ++kept;
        }
        sharedForceCount = uvec4(kept, 0u, 0u, 0u);
    }
}
