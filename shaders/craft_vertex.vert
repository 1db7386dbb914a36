#version 450 core
// The full-screen triangle of every Craft pass. The pass's node record and
// its lanes, with the musical mappings applied, are read here once per vertex
// instead of once per pixel and handed on flat, as are the first force
// fields' pushes (craftFlatForces of them; a pixel reads any others from the
// records itself): on a software rasteriser a storage read in the fragment
// stage costs a pass over the pixels.
// Built with VRAMA_STYLE 1 for a particle emitter's pass, it draws instead of
// the full-screen triangle a polygon of craftOutlineSides triangles round the
// emitter's cloud (every pixel the cloud may reach lies inside it), and with
// style 2 for a source's the two triangles of the rectangle round its pinned
// box, so the pass shades only there and keeps its input, copied, elsewhere;
// style 3 for a bloom's, the outline of the emitter or source that drew its
// input on the ground.
// Reads the fragment stage's bindings on purpose: a pass binds its records once, at the fragment slots.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_pass_constants.glsl"
#include "craft_source_box.glsl"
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
// What a pass works out of its lanes once for all its pixels (craft_pass_constants.glsl).
layout(location = 22) flat out vec4 passConstants;

const uint craftOutlineSides = 24u;
const uint kindParticles = 2u;

#ifdef VRAMA_STYLE
const bool outlinesCloud = VRAMA_STYLE == 1u, outlinesBox = VRAMA_STYLE == 2u, outlinesInput = VRAMA_STYLE == 3u;
#else
const bool outlinesCloud = false, outlinesBox = false, outlinesInput = false;
#endif

vec4 uvPosition(vec2 at) { return vec4(at.x * 2.0 - 1.0, 1.0 - at.y * 2.0, 0.0, 1.0); }

// Vertex `vertex` of the triangles (a centre and two corners each) of the
// polygon round a particle cloud at `emitter` (uv), whose sides touch a circle
// a little wider than the cloud's reach (the reach the emitter's gate marks,
// and two pixels more); uv out.
vec4 cloudOutlinePosition(int vertex, vec2 emitter, vec4 lanes, out vec2 at)
{
    const float margin = 2.0 / max(craftTime.w, 1.0);
    const float inner = craftParticleCloudReach(lanes) * 1.01 + 1e-3 + margin;
    const float outer = inner / cos(3.14159265 / float(craftOutlineSides));
    const uint side = uint(vertex) / 3u, corner = uint(vertex) % 3u;
    vec2 offset = vec2(0.0);
    if (corner != 0u) {
        const float angle = 6.2831853 * float(side + corner - 1u) / float(craftOutlineSides);
        offset = outer * vec2(cos(angle), sin(angle));
    }
    at = emitter + offset / vec2(aspect(), 1.0);
    return uvPosition(at);
}

// Vertex `vertex` of the two triangles of the rectangle round a source's box
// with its corner pin (the pinned quad lies within its corners' hull), turned
// by `turn` (cosine, sine) as the pass turns it, two pixels wider each way; uv
// out. A box too small to draw gives no area.
vec4 sourceBoxPosition(int vertex, CraftGPUNode n, vec4 a, vec4 b, vec4 c, vec2 turn, out vec2 at)
{
    const vec2 box = craftSourceBox(a, b, n.mediaMetadata);
    const vec2 position = vec2(a.w, b.x), anchorPoint = vec2(b.w, c.x);
    const vec2 corners[4] = vec2[4](n.clipCornerA.xy, n.clipCornerA.zw, n.clipCornerB.xy, n.clipCornerB.zw);
    vec2 low = vec2(1e9), high = vec2(-1e9);
    for (int k = 0; k < 4; ++k) {
        // The pass's point to layer mapping, undone: its rotation's transpose.
        const vec2 d = (corners[k] - anchorPoint) * box;
        const vec2 p = position + vec2(turn.x * d.x + turn.y * d.y, -turn.y * d.x + turn.x * d.y) / vec2(aspect(), 1.0);
        low = min(low, p);
        high = max(high, p);
    }
    const vec2 margin = 2.0 / max(craftTime.zw, vec2(1.0));
    low = clamp(low - margin, vec2(-0.01), vec2(1.01));
    high = clamp(high + margin, vec2(-0.01), vec2(1.01));
    if (abs(box.x) < 1e-5 || abs(box.y) < 1e-5) high = low;
    const vec2 rectangle[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                      vec2(0.0, 1.0));
    at = mix(low, high, rectangle[vertex % 6]);
    return uvPosition(at);
}

// Style 3, a bloom's pass whose input is the ground but for what the node
// craftPass.z - 1 drew over its outline: that outline, as the node's pass drew
// it (the polygon round a particle cloud, else the rectangle round a source's
// box; the vertices beyond it give no area), since the bloom changes no pixel
// at or below its threshold. When the threshold lets the ground itself bloom,
// or no such node is given, the full-screen triangle.
vec4 inputOutlinePosition(int vertex, out vec2 at)
{
    const vec4 nowhere = vec4(0.0, 0.0, 0.0, 1.0);
    const uint drawer = craftPass.z - 1u;
    if (craftPass.z == 0u || drawer >= min(craftCounts.x, 64u) ||
        craftBloomThreshold(lanesA) <= craftLuminance(craftBackground.rgb) + 1e-3) {
        const vec4 position = fullscreenTrianglePosition(vertex % 3, at);
        return vertex < 3 ? position : nowhere;
    }
    vec4 a, b, c;
    craftMappedLanes(drawer, a, b, c);
    const CraftGPUNode n = craftNodes[drawer];
    if (n.header.x == kindParticles) return cloudOutlinePosition(vertex, n.placement.xy, a, at);
    const vec4 position = sourceBoxPosition(vertex, n, a, b, c, craftPassConstants(n.header.x, a, b).xy, at);
    return vertex < 6 ? position : nowhere;
}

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
        passConstants = craftPassConstants(n.header.x, lanesA, lanesB);
        if (outlinesCloud) gl_Position = cloudOutlinePosition(gl_VertexID, n.placement.xy, lanesA, uv);
        if (outlinesBox) gl_Position = sourceBoxPosition(gl_VertexID, n, lanesA, lanesB, lanesC, passConstants.xy, uv);
        if (outlinesInput) gl_Position = inputOutlinePosition(gl_VertexID, uv);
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
