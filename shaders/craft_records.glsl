// The records of a compiled Craft program as the renderer uploads them: node,
// mapping and route arrays packed back to back, each record a run of 16-byte
// vectors. Must match CraftGPURecords.h byte for byte. An including shader
// binds the three arrays with its own bindings:
//   layout(std430, binding = N) readonly buffer CraftNodes { CraftGPUNode craftNodes[]; };

struct CraftGPUNode {
    uvec4 header;         // kind code, hash low 32 bits, physics slot (or clip blend mode), media slot
    vec4 placement;       // x, y, enabled, stable per-node number in [0, 1)
    vec4 parametersA;     // parameter lanes 0-3
    vec4 parametersB;     // lanes 4-7
    vec4 parametersC;     // lanes 8-11
    vec4 color;
    vec4 mediaMetadata;   // 0, aspect relative to the canvas, presentation code, orientation code (+4 mirrored)
    vec4 clipCrop;        // x, y, width, height
    vec4 clipCornerA;     // top-left x, y, top-right x, y
    vec4 clipCornerB;     // bottom-left x, y, bottom-right x, y
};

struct CraftGPUMapping {
    uvec4 sourceNodeParameter;  // source code, node index, lane, flags
    vec4 response;              // amount, offset, minimum, maximum
    vec4 envelope;              // attack, release, curve, current smoothed value
};

struct CraftGPUConnection {
    uvec4 route;  // source index, destination index, source port type, destination port type
};

const uint craftKindGeometry = 4u, craftKindForce = 5u;
// How many force fields the vertex stage of a graph pass hands its pixels flat.
const uint craftFlatForces = 8u;
// How many nodes one pass of a run draws at most (craft_run_vertex).
const uint craftRunLimit = 6u;

const uint craftMappingTargetKindMask = 0xFFu;
const uint craftMappingInverted = 0x10000u;
const uint craftMappingRanged = 0x20000u;

float craftNodeLane(CraftGPUNode node, uint lane)
{
    vec4 v = lane < 4u ? node.parametersA : lane < 8u ? node.parametersB : node.parametersC;
    return v[lane % 4u];
}
