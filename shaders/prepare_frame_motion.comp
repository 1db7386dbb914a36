#version 450 core
// Motion and depth of the new frame at the input size, for the frame
// interpolator. Motion is the previous position minus the new one, in fractions
// of the picture; depth runs from 0 (near) to 1 (far).
//
// When the world exports its motion (lane 1) both are resampled from textures 2
// and 3; otherwise each texel takes the motion vrama_frame_block_motion matched
// for its 8 x 8 block on the luminance of the two colour frames (textures 0 and
// 1), with the block's previous estimate winning near ties (the temporal
// smoothing, dropped on a reset: lane 3). Depth comes from the scene (lane 0),
// else from the motion itself: what moves more is nearer. Lane 2 says the
// exported geometry is stored upside down against the colour. Dispatched in
// whole 8 x 8 groups; threads past the edge do nothing.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

layout(binding = 0) uniform sampler2D previousColor;
layout(binding = 1) uniform sampler2D newColor;
layout(binding = 2) uniform sampler2D sourceDepth;
layout(binding = 3) uniform sampler2D sourceMotion;
layout(binding = 4, r32f) uniform writeonly image2D depthOut;
layout(binding = 5, rg16f) uniform writeonly image2D motionOut;
layout(binding = 6, rg16f) uniform readonly image2D blockMotion;   // in input texels

layout(std140, binding = 0) uniform MotionParameters {
    uvec4 lanes;   // has depth, has motion, flipped, reset
};

ivec2 sourceTexel(ivec2 position, ivec2 size, ivec2 sourceSize, bool flipped)
{
    ivec2 texel = ivec2((vec2(position) + 0.5) * vec2(sourceSize) / vec2(size));
    texel = clamp(texel, ivec2(0), sourceSize - 1);
    if (flipped) texel.y = sourceSize.y - 1 - texel.y;
    return texel;
}

void main()
{
    ivec2 size = imageSize(depthOut);
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(position, size))) return;
    bool hasDepth = lanes.x != 0u;
    bool hasMotion = lanes.y != 0u;
    bool flipped = lanes.z != 0u;

    vec2 motion;
    if (hasMotion) {
        ivec2 texel = sourceTexel(position, size, textureSize(sourceMotion, 0), flipped);
        motion = texelFetch(sourceMotion, texel, 0).xy;
        if (flipped) motion.y = -motion.y;
    } else {
        motion = imageLoad(blockMotion, position / frameMotionBlock).xy / vec2(size);
    }

    float depth;
    if (hasDepth) {
        depth = texelFetch(sourceDepth, sourceTexel(position, size, textureSize(sourceDepth, 0), flipped), 0).r;
    } else {
        depth = 1.0 / (1.0 + 0.25 * length(motion * vec2(size)));
    }
    imageStore(depthOut, position, vec4(depth, 0.0, 0.0, 0.0));
    imageStore(motionOut, position, vec4(motion, 0.0, 0.0));
}
