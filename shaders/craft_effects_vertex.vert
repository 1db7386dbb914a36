#version 450 core
// The full-screen triangle of a pass that draws a run of effects at once
// (craft_graph_effects): each effect node's mapped lanes A and its constants
// (craft_pass_constants.glsl), worked out here once for all the pixels. The
// run's node indices come packed in craftPass.z and .w, eight bits each,
// upstream first from the lowest bits; 255 stands for no node.
// Reads the fragment stage's bindings on purpose: a pass binds its records once, at the fragment slots.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_pass_constants.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) flat out vec4 effectLanes[craftEffectRunLimit];
layout(location = 7) flat out vec4 effectConstants[craftEffectRunLimit];

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    for (uint i = 0u; i < craftEffectRunLimit; ++i) {
        const uint word = i < 4u ? craftPass.z >> (8u * i) : craftPass.w >> (8u * (i - 4u));
        const uint node = word & 0xFFu;
        vec4 a = vec4(0.0), b = vec4(0.0), c = vec4(0.0);
        if (node < min(craftCounts.x, 255u)) {
            craftMappedLanes(node, a, b, c);
            effectConstants[i] = craftPassConstants(craftNodes[node].header.x, a, b);
        } else {
            effectConstants[i] = vec4(1.0, 0.0, 1.0, 1.0);
        }
        effectLanes[i] = a;
    }
}
