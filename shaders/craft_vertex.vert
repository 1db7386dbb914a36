#version 450 core
// The full-screen triangle of every Craft pass. The pass's node record and
// its lanes, with the musical mappings applied, are read here once per vertex
// instead of once per pixel and handed on flat, as are the first force
// fields' pushes (craftFlatForces of them; a pixel reads any others from the
// records itself): on a software rasteriser a storage read in the fragment
// stage costs a pass over the pixels.
// Reads the fragment stage's bindings on purpose: a pass binds its records once, at the fragment slots.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) flat out vec4 lanesA;
layout(location = 2) flat out vec4 lanesB;
layout(location = 3) flat out vec4 lanesC;
layout(location = 4) flat out uvec4 nodeHeader;
layout(location = 5) flat out vec4 nodePlacement;
layout(location = 6) flat out vec4 nodeColor;
layout(location = 7) flat out vec4 nodeMediaMetadata;
layout(location = 8) flat out vec4 nodeClipCrop;
layout(location = 9) flat out vec4 nodeClipCornerA;
layout(location = 10) flat out vec4 nodeClipCornerB;
layout(location = 11) flat out uvec2 forceCounts;   // flat forces, index of the first force field left to the pixels
layout(location = 12) flat out vec4 forceShape[craftFlatForces];     // centre x, y, radius, reach exponent
layout(location = 20) flat out vec4 forceStrength[craftFlatForces / 4];
// What a pass works out of its lanes once for all its pixels (cosines, sines,
// powers: the software rasteriser works them out per pixel otherwise), by
// kind; w the state's exposure gain.
layout(location = 22) flat out vec4 passConstants;

// The force fields' pushes as the pixels apply them (lanes unmapped: strength,
// radius, falloff, x, y).
void gatherForces()
{
    const uint count = min(craftCounts.x, 64u);
    uint given = 0u, i = 0u;
    for (; i < count && given < craftFlatForces; ++i) {
        if (craftNodes[i].header.x != craftKindForce) continue;
        const vec4 lanes = craftNodes[i].parametersA;
        forceShape[given] = craftForceShape(lanes, craftNodes[i].parametersB);
        forceStrength[given / 4u][given % 4u] = (lanes.x - 0.5) * 0.2;
        ++given;
    }
    // The pixels start their own search at the next force field, or skip it
    // when there is none: each record they pass over costs a storage read.
    while (i < count && craftNodes[i].header.x != craftKindForce) ++i;
    for (uint k = given; k < craftFlatForces; ++k) {
        forceShape[k] = vec4(0.0);
        forceStrength[k / 4u][k % 4u] = 0.0;
    }
    forceCounts = uvec2(given, i);
}

const uint kindMedia = 0u, kindText = 1u, kindGeometry = 4u, kindCamera = 10u, kindFeedback = 12u,
           kindChromatic = 13u, kindGrade = 14u, kindBuiltIn = 15u;

// Each kind's rotation as its cosine and sine, and its powers, as the pixels
// would work them out.
vec4 workOutConstants(uint kind, vec4 a, vec4 b)
{
    vec3 c = vec3(0.0);
    if (kind == kindMedia || kind == kindText || kind == kindBuiltIn) {
        const float angle = -a.z * 6.2831853;
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == kindGeometry) {
        const float angle = -(b.x * 6.2831853 + craftTime.x * 0.2 * craftMotionScale());
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == kindCamera) {
        const float angle = -((a.y - 0.5) * 6.2831853);
        c = vec3(cos(angle), sin(angle), exp2((a.x - 0.5) * 3.0));
    } else if (kind == kindFeedback) {
        const float angle = -((a.z - 0.5) * 0.2);
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == kindChromatic) {
        const float angle = a.y * 6.2831853;
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == kindGrade) {
        const float angle = (a.x - 0.5) * 6.2831853;
        return vec4(cos(angle), sin(angle), exp2((a.z - 0.5) * 2.0), exp2((a.w - 0.5) * 4.0));
    }
    return vec4(c, craftExposureGain());
}

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    gatherForces();
    const uint node = craftPass.x;
    if (node < craftCounts.x) {
        craftMappedLanes(node, lanesA, lanesB, lanesC);
        const CraftGPUNode n = craftNodes[node];
        nodeHeader = n.header;
        nodePlacement = n.placement;
        nodeColor = n.color;
        nodeMediaMetadata = n.mediaMetadata;
        nodeClipCrop = n.clipCrop;
        nodeClipCornerA = n.clipCornerA;
        nodeClipCornerB = n.clipCornerB;
        passConstants = workOutConstants(n.header.x, lanesA, lanesB);
    } else {
        passConstants = vec4(1.0, 0.0, 1.0, craftExposureGain());
        lanesA = vec4(0.0);
        lanesB = vec4(0.0);
        lanesC = vec4(0.0);
        nodeHeader = uvec4(0xFFFFFFFFu, 0u, 0u, 0u);
        nodePlacement = vec4(0.0);
        nodeColor = vec4(0.0);
        nodeMediaMetadata = vec4(0.0, 1.0, 3.0, 0.0);
        nodeClipCrop = vec4(0.0, 0.0, 1.0, 1.0);
        nodeClipCornerA = vec4(0.0, 0.0, 1.0, 0.0);
        nodeClipCornerB = vec4(0.0, 1.0, 1.0, 1.0);
    }
}
