#version 450 core
// The full-screen triangle of every Craft pass. The pass's node lanes, with
// the musical mappings applied, are worked out here once per vertex instead of
// once per pixel and handed on flat.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(location = 0) out vec2 uv;
layout(location = 1) flat out vec4 lanesA;
layout(location = 2) flat out vec4 lanesB;
layout(location = 3) flat out vec4 lanesC;

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    const uint node = craftPass.x;
    if (node < craftCounts.x) {
        craftMappedLanes(node, lanesA, lanesB, lanesC);
    } else {
        lanesA = vec4(0.0);
        lanesB = vec4(0.0);
        lanesC = vec4(0.0);
    }
}
