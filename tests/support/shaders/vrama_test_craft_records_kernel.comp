#version 450 core
// Writes every lane of the uploaded Craft records into one flat array of
// 32-bit words, member by member as the shader declares them, so the test can
// compare the words with the bytes of the records the compiler made.

#include "craft_records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer CraftNodes { CraftGPUNode craftNodes[]; };
layout(std430, binding = 1) readonly buffer CraftMappings { CraftGPUMapping craftMappings[]; };
layout(std430, binding = 2) readonly buffer CraftConnections { CraftGPUConnection craftConnections[]; };
layout(std430, binding = 3) writeonly buffer Words { uint words[]; };
layout(std140, binding = 4) uniform Counts { uvec4 counts; };  // nodes, mappings, connections

void putFloats(uint at, vec4 v) { for (uint i = 0u; i < 4u; ++i) words[at + i] = floatBitsToUint(v[i]); }
void putUints(uint at, uvec4 v) { for (uint i = 0u; i < 4u; ++i) words[at + i] = v[i]; }

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    const uint mappingsAt = counts.x * 40u;
    const uint connectionsAt = mappingsAt + counts.y * 12u;
    if (i < counts.x) {
        CraftGPUNode n = craftNodes[i];
        uint at = i * 40u;
        putUints(at, n.header);
        putFloats(at + 4u, n.placement);
        // The parameter lanes go through the helper the renderer reads them with.
        for (uint lane = 0u; lane < 12u; ++lane) words[at + 8u + lane] = floatBitsToUint(craftNodeLane(n, lane));
        putFloats(at + 20u, n.color);
        putFloats(at + 24u, n.mediaMetadata);
        putFloats(at + 28u, n.clipCrop);
        putFloats(at + 32u, n.clipCornerA);
        putFloats(at + 36u, n.clipCornerB);
    }
    if (i < counts.y) {
        CraftGPUMapping m = craftMappings[i];
        uint at = mappingsAt + i * 12u;
        putUints(at, m.sourceNodeParameter);
        putFloats(at + 4u, m.response);
        putFloats(at + 8u, m.envelope);
    }
    if (i < counts.z) putUints(connectionsAt + i * 4u, craftConnections[i].route);
}
