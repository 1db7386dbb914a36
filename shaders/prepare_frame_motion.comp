#version 450 core
// Motion and depth of the new frame at the input size, for the frame
// interpolator. Motion is the previous position minus the new one, in fractions
// of the picture; depth runs from 0 (near) to 1 (far).
//
// When the world exports its motion (lane 1) both are resampled from textures 2
// and 3; otherwise each 8 x 8 block (one workgroup) is matched on luminance
// against the previous frame: a coarse search over the whole reach, then two
// finer ones around the best, the last with the block's previous estimate as a
// candidate that wins near ties (the temporal smoothing, dropped on a reset:
// lane 3). Depth comes from
// the scene (lane 0), else from the motion itself: what moves more is nearer.
// Lane 2 says the exported geometry is stored upside down against the colour.
// Dispatched in whole groups: threads past the edge only help their block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

layout(binding = 0) uniform sampler2D previousColor;
layout(binding = 1) uniform sampler2D newColor;
layout(binding = 2) uniform sampler2D sourceDepth;
layout(binding = 3) uniform sampler2D sourceMotion;
layout(binding = 4, r32f) uniform writeonly image2D depthOut;
layout(binding = 5, rg16f) uniform image2D motionOut;

layout(std140, binding = 0) uniform MotionParameters {
    uvec4 lanes;   // has depth, has motion, flipped, reset
};

// The new frame's luminance over the block and 8 texels around it, where the
// block is matched: the margin holds the edges that pin down the motion of a
// flat block inside a larger surface. The coarse set is every 6th texel, the
// fine one every 3rd.
shared float newCoarse[16];
shared float newFine[64];
shared uint bestCoarse, bestNear, bestFine;   // the best candidate of each step, packed
shared vec2 lastEstimate;
shared float stillDifference[16];
shared bool searching;

ivec2 origin;
vec2 inverseSize;

ivec2 coarseSpot(int i) { return ivec2(-5 + 6 * (i % 4), -5 + 6 * (i / 4)); }
ivec2 fineSpot(int i) { return ivec2(-7 + 3 * (i % 8), -7 + 3 * (i / 8)); }

vec2 colourScale;
ivec2 colourLimit;

// The colour frames are read at the texel under each input texel's centre.
float colourLuma(sampler2D colour, ivec2 texel)
{
    ivec2 at = clamp(ivec2((vec2(texel) + 0.5) * colourScale), ivec2(0), colourLimit);
    return frameMotionLuma(texelFetch(colour, at, 0).rgb);
}

float previousLuma(ivec2 spot, vec2 offset)
{
    return colourLuma(previousColor, origin + spot + ivec2(offset));
}

// Mean luminance difference of the window against the previous frame moved by `offset` texels.
// The coarse search reads half the coarse set, in a checkerboard.
float coarseCost(vec2 offset, bool checkerboard)
{
    float cost = 0.0;
    int step = checkerboard ? 2 : 1;
    for (int i = 0; i < 16; i += step) {
        int at = checkerboard ? i + (i / 4) % 2 : i;
        cost += abs(previousLuma(coarseSpot(at), offset) - newCoarse[at]);
    }
    return cost / float(16 / step);
}

float fineCost(vec2 offset)
{
    float cost = 0.0;
    for (int i = 0; i < 64; ++i) cost += abs(previousLuma(fineSpot(i), offset) - newFine[i]);
    return cost / 64.0;
}

// Costs are ranked with a small pull towards no motion, so a flat window,
// which matches anywhere, stays put.
uint packCandidate(float cost, vec2 offset, ivec2 range, uint index)
{
    float ranked = cost + 0.004 * length(offset) / float(max(range.x, 1));
    return uint(clamp(ranked, 0.0, 1.0) * 1048575.0) << 12 | index;
}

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
    inverseSize = 1.0 / vec2(size);
    origin = ivec2(gl_WorkGroupID.xy) * frameMotionBlock;
    ivec2 local = ivec2(gl_LocalInvocationID.xy);
    uint thread = gl_LocalInvocationIndex;
    ivec2 position = origin + local;
    bool inside = all(lessThan(position, size));
    bool hasDepth = lanes.x != 0u;
    bool hasMotion = lanes.y != 0u;
    bool flipped = lanes.z != 0u;
    bool reset = lanes.w != 0u;

    vec2 motion;
    if (hasMotion) {
        ivec2 texel = sourceTexel(position, size, textureSize(sourceMotion, 0), flipped);
        motion = texelFetch(sourceMotion, texel, 0).xy;
        if (flipped) motion.y = -motion.y;
    } else {
        colourLimit = textureSize(newColor, 0) - 1;
        colourScale = vec2(colourLimit + 1) * inverseSize;
        if (thread < 16u) {
            float luma = colourLuma(newColor, origin + coarseSpot(int(thread)));
            newCoarse[thread] = luma;
            stillDifference[thread] = abs(previousLuma(coarseSpot(int(thread)), vec2(0.0)) - luma);
        }
        if (thread == 0u) {
            bestCoarse = 0xffffffffu;
            bestNear = 0xffffffffu;
            bestFine = 0xffffffffu;
        }
        barrier();

        // Most of a picture holds still: a window that matches where it was
        // needs no search, nor the rest of the new frame's window. One thread
        // gives the verdict for the group, so the search and its barriers are
        // skipped by all together.
        if (thread == 0u) {
            float still = 0.0;
            for (int i = 0; i < 16; ++i) still += stillDifference[i];
            searching = still / 16.0 > 0.002;
        }
        barrier();
        motion = vec2(0.0);
        if (searching) {
            ivec2 range = frameMotionRange(size);
            // Read now, needed from the fine step on: the barriers between order it.
            newFine[thread] = colourLuma(newColor, origin + fineSpot(int(thread)));
            if (thread == 0u) {
                ivec2 centre = min(origin + 4, size - 1);
                lastEstimate = reset ? vec2(0.0) : imageLoad(motionOut, centre).xy * vec2(size);
            }

            // Coarse: every 8th texel of the reach.
            ivec2 steps = 2 * range / frameMotionBlock + 1;
            uint coarseCount = uint(steps.x * steps.y);
            for (uint i = thread; i < coarseCount; i += 64u) {
                vec2 offset = vec2(-range + ivec2(int(i) % steps.x, int(i) / steps.x) * frameMotionBlock);
                atomicMin(bestCoarse, packCandidate(coarseCost(offset, true), offset, range, i));
            }
            barrier();
            uint coarse = bestCoarse & 0xfffu;
            vec2 coarseOffset = vec2(-range + ivec2(int(coarse) % steps.x, int(coarse) / steps.x) * frameMotionBlock);

            // Nearer: every other texel within half a coarse step.
            if (thread < 25u) {
                vec2 offset = coarseOffset + 2.0 * vec2(int(thread) % 5 - 2, int(thread) / 5 - 2);
                atomicMin(bestNear, packCandidate(coarseCost(offset, false), offset, range, thread));
            }
            barrier();
            uint near = bestNear & 0xfffu;
            vec2 nearOffset = coarseOffset + 2.0 * vec2(int(near) % 5 - 2, int(near) / 5 - 2);

            // Fine: the texels around it, then no motion and the block's last
            // estimate, which wins near ties unless the history is reset.
            if (thread < 11u) {
                vec2 offset;
                float weight = 1.0;
                if (thread < 9u) {
                    offset = nearOffset + vec2(int(thread) % 3 - 1, int(thread) / 3 - 1);
                } else if (thread == 9u) {
                    offset = vec2(0.0);
                } else {
                    offset = lastEstimate;
                    weight = reset ? 4.0 : 0.85;
                }
                atomicMin(bestFine, packCandidate(min(fineCost(offset) * weight, 1.0), offset, range, thread));
            }
            barrier();
            uint fine = bestFine & 0xfffu;
            vec2 offset = fine < 9u ? nearOffset + vec2(int(fine) % 3 - 1, int(fine) / 3 - 1)
                                    : (fine == 9u ? vec2(0.0) : lastEstimate);
            motion = offset * inverseSize;
        }
    }
    if (!inside) return;

    float depth;
    if (hasDepth) {
        depth = texelFetch(sourceDepth, sourceTexel(position, size, textureSize(sourceDepth, 0), flipped), 0).r;
    } else {
        depth = 1.0 / (1.0 + 0.25 * length(motion * vec2(size)));
    }
    imageStore(depthOut, position, vec4(depth, 0.0, 0.0, 0.0));
    imageStore(motionOut, position, vec4(motion, 0.0, 0.0));
}
