#version 450 core
// The full-screen triangle of a pass that draws a run of nodes at once
// (craft_graph_effects, craft_graph_layers): each node's mapped lanes A, its
// constants (craft_pass_constants.glsl), its place (x, y, then the lane B.x,
// or for geometry its rotation's cosine and sine), its hash seed and its
// colour with the state's exposure gain in w, worked out here once for all
// the pixels. The run's node indices come packed in
// craftPass.z and .w, eight bits each, upstream first from the lowest bits;
// 255 stands for no node.
// Reads the fragment stage's bindings on purpose: a pass binds its records once, at the fragment slots.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_pass_constants.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) flat out vec4 runLanes[craftRunLimit];
layout(location = 7) flat out vec4 runConstants[craftRunLimit];
layout(location = 13) flat out vec4 runPlaces[craftRunLimit];
layout(location = 19) flat out vec4 runColours[craftRunLimit];
layout(location = 25) flat out uvec4 runSeeds[(craftRunLimit + 3u) / 4u];

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    const float gain = craftExposureGain();
    for (uint i = 0u; i < craftRunLimit; ++i) {
        const uint word = i < 4u ? craftPass.z >> (8u * i) : craftPass.w >> (8u * (i - 4u));
        const uint node = word & 0xFFu;
        vec4 a = vec4(0.0), b = vec4(0.0), c = vec4(0.0);
        if (node < min(craftCounts.x, 255u)) {
            craftMappedLanes(node, a, b, c);
            const CraftGPUNode n = craftNodes[node];
            const vec4 constants = craftPassConstants(n.header.x, a, b);
            runConstants[i] = constants;
            runPlaces[i] = n.header.x == craftKindGeometry ? vec4(n.placement.xy, constants.xy)
                                                           : vec4(n.placement.xy, b.x, 0.0);
            runSeeds[i / 4u][i % 4u] = n.header.y;
            runColours[i] = vec4(n.color.rgb, gain);
        } else {
            runConstants[i] = vec4(1.0, 0.0, 1.0, 1.0);
            runPlaces[i] = vec4(0.0);
            runColours[i] = vec4(0.0);
            runSeeds[i / 4u][i % 4u] = 0u;
        }
        runLanes[i] = a;
    }
}
