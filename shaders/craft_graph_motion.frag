#version 450 core
// The frame's motion image: the motion of every pixel (craft_graph_motion.glsl),
// drawn once before the graph passes when several of them move their pixels,
// which then read it at their pixel instead of sampling every field and
// working out every force field's push again. Stored as 32-bit floats, so
// what a pass reads is what it would have worked out.
// Compiled with VRAMA_STYLE holding the bound fields and force fields as the
// graph passes' builds hold them (bits 4-6 and 8-11).

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_graph_motion.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 motion;

void main()
{
    motion = vec4(motionHere(uv), 0.0, 1.0);
}
