#version 450 core
// One covering triangle for the output pass that finishes an economy frame
// (vrama_post_economy_sdr_fragment): besides the look's per-frame values, the
// finish's own, worked out once here instead of for every pixel.

#include "vrama_fullscreen_triangle.glsl"

#define VRAMA_POST_FRAME_WRITER
#include "vrama_post_look_frame.glsl"
#include "vrama_economy_finish_frame.glsl"

layout(location = 0) out vec2 uv;

layout(std140, binding = 2) uniform Finish { vec4 finish; };   // trails, bloom strength, wide bloom strength
layout(std140, binding = 3) uniform Carry { vec4 carryX; vec4 carryY; };
layout(std140, binding = 4) uniform Grade { vec4 grade; };     // contrast, scatter, spread, preservation

void main()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    writePostLookFrame();
    trailCarryX = vec4(carryX.xyz, economyTrailAmount(finish.x));
    trailCarryY = vec4(carryY.xyz, economyKnee(grade.w));
    finishGlow = economyGlow(finish.y, finish.z, grade);
}
