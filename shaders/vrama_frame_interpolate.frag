#version 450 core
// The frame halfway between the previous and the new frame, at the output
// size: each pixel takes the surface the midpoint pass chose for it and reads
// it where it was in the previous frame and where it is in the new one, then
// blends the two by the pass's weight (one frame alone where the surface is
// hidden in the other; where the pass found no surface it hands on the
// farthest motion around, to be read from the new frame).
//
// Drawn over the output as one covering triangle rather than dispatched as a
// kernel: the software rasteriser writes a drawn pixel to a half-float target
// at a fraction of the cost of an image store, the largest single cost of this
// pass. Each pixel is the texel under it, as a kernel's invocation would be.

#include "vrama_frame_motion_common.glsl"

layout(location = 0) out vec4 interpolated;

layout(binding = 0) uniform sampler2D previousColor;
layout(binding = 1) uniform sampler2D newColor;
layout(binding = 2) uniform usampler2D midpoint;   // vrama_frame_midpoint_motion's answers

void main()
{
    ivec2 position = ivec2(gl_FragCoord.xy);
    ivec2 colourSize = textureSize(newColor, 0);
    ivec2 inputSize = textureSize(midpoint, 0);
    vec2 centre = (vec2(position) + 0.5) / vec2(colourSize);
    vec3 choice = frameMotionUnpackMidpoint(texelFetch(midpoint, min(ivec2(centre * vec2(inputSize)), inputSize - 1), 0).r);
    // Each frame is read at the whole texel nearest the warped point: the
    // frame is seen for one refresh between two exact ones, where a part of a
    // pixel's shift does not show, and an unfiltered read costs the software
    // rasteriser half a filtered one.
    ivec2 halfway = ivec2(round(0.5 * choice.xy * vec2(colourSize)));
    vec4 previous = texelFetch(previousColor, clamp(position + halfway, ivec2(0), colourSize - 1), 0);
    vec4 next = texelFetch(newColor, clamp(position - halfway, ivec2(0), colourSize - 1), 0);
    interpolated = mix(next, previous, choice.z);
}
