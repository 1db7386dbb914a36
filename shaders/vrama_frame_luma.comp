#version 450 core
// The luminance of the previous and the new frame at the motion search's input
// size, made once per frame: the search reads each texel many times over, and
// a one-channel fetch at its own size costs it a fraction of a colour fetch,
// its scaling and its luminance. Each input texel takes the colour texel under
// its centre. Dispatched in whole 8 x 8 groups; threads past the edge do nothing.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

layout(binding = 0) uniform sampler2D previousColor;
layout(binding = 1) uniform sampler2D newColor;
layout(binding = 7, rg16f) uniform writeonly image2D lumaOut;   // previous, new

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(lumaOut);
    if (any(greaterThanEqual(position, size))) return;
    ivec2 colourSize = textureSize(newColor, 0);
    ivec2 at = clamp(ivec2((vec2(position) + 0.5) * vec2(colourSize) / vec2(size)), ivec2(0), colourSize - 1);
    imageStore(lumaOut, position, vec4(frameMotionLuma(texelFetch(previousColor, at, 0).rgb),
                                       frameMotionLuma(texelFetch(newColor, at, 0).rgb), 0.0, 0.0));
}
