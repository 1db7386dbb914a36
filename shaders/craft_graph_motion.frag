#version 450 core
// The frame's motion image: the motion of the picture (craft_graph_motion.glsl)
// at half its size, drawn once before the graph passes when several of them
// move their pixels, which then read it, filtered, at their point instead of
// sampling every field and working out every force field's push again. The
// motion is smooth (filtered field texels, the force fields' falloffs), so
// the filtered read differs little from the motion worked out at the pixel.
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
