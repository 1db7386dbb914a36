#version 450 core
// The motion of each 8 x 8 block of the input, matched on luminance against the
// previous frame, for prepare_frame_motion to spread over the block's texels.
// One invocation searches a whole block, with no shared memory and no barrier:
// on the software rasteriser each barrier suspends and resumes every lane of a
// group, which cost more than the search itself.
//
// The block is matched over itself and 8 texels around it: the margin holds
// the edges that pin down the motion of a flat block inside a larger surface.
// A coarse search over the whole reach (every 8th texel, matching every 6th
// texel of the window in a checkerboard), a nearer one around the best (every
// other texel), then a fine one (every texel, matching every 3rd texel of the
// window) with no motion and the block's previous estimate as candidates, the
// latter winning near ties unless the history is reset (lane 3). A block that
// matches where it was takes no motion without searching.
//
// Writes the motion (previous position minus new) in input texels. Dispatched
// in whole 8 x 8 groups over the block grid, each group taking every
// group-count-th row; threads past the grid do nothing.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

// Read as an image: the software rasteriser loads an image texel for less
// than it fetches a texture's, and the search reads thousands a block.
layout(binding = 7, rg16f) uniform readonly image2D luma;   // previous, new: vrama_frame_luma
layout(binding = 5, rg16f) uniform readonly image2D lastMotion;
layout(binding = 6, rg16f) uniform writeonly image2D blockMotion;

layout(std140, binding = 0) uniform MotionParameters {
    uvec4 lanes;   // has depth, has motion, flipped, reset
};

ivec2 origin;
ivec2 lumaLimit;

ivec2 coarseSpot(int i) { return ivec2(-5 + 6 * (i % 4), -5 + 6 * (i / 4)); }
ivec2 fineSpot(int i) { return ivec2(-7 + 3 * (i % 8), -7 + 3 * (i / 8)); }

vec2 lumaAt(ivec2 texel)
{
    return imageLoad(luma, clamp(texel, ivec2(0), lumaLimit)).xy;
}

float previousLuma(ivec2 spot, ivec2 offset)
{
    return lumaAt(origin + spot + offset).x;
}

float newLuma(ivec2 spot)
{
    return lumaAt(origin + spot).y;
}

// Costs are ranked with a small pull towards no motion, so a flat window,
// which matches anywhere, stays put.
float ranked(float cost, vec2 offset, ivec2 range)
{
    return cost + 0.004 * length(offset) / float(max(range.x, 1));
}

void main()
{
    ivec2 size = imageSize(lastMotion);
    // A group's rows of blocks lie one group height apart down the picture:
    // the blocks that need the whole search gather where something moves, and
    // the software rasteriser runs a group on one thread, so spread this way
    // they share out among its threads instead of queueing behind one.
    ivec2 block = ivec2(gl_GlobalInvocationID.x,
                        int(gl_LocalInvocationID.y * gl_NumWorkGroups.y + gl_WorkGroupID.y));
    origin = block * frameMotionBlock;
    if (any(greaterThanEqual(origin, size))) return;
    bool reset = lanes.w != 0u;
    lumaLimit = size - 1;

    // Most of a picture holds still: a window that matches where it was needs
    // no search, nor the rest of the new frame's window.
    float newCoarse[16];
    float still = 0.0;
    for (int i = 0; i < 16; ++i) {
        vec2 both = lumaAt(origin + coarseSpot(i));
        newCoarse[i] = both.y;
        still += abs(both.x - both.y);
    }
    if (still / 16.0 <= 0.002) {
        imageStore(blockMotion, block, vec4(0.0));
        return;
    }

    ivec2 range = frameMotionRange(size);
    // Coarse: every 8th texel of the reach, half the coarse window in a checkerboard.
    ivec2 steps = 2 * range / frameMotionBlock + 1;
    ivec2 best = ivec2(0);
    float bestCost = 1e30;
    for (int sy = 0; sy < steps.y; ++sy)
        for (int sx = 0; sx < steps.x; ++sx) {
            ivec2 offset = -range + ivec2(sx, sy) * frameMotionBlock;
            float cost = 0.0;
            for (int i = 0; i < 16; i += 2) {
                int at = i + (i / 4) % 2;
                cost += abs(previousLuma(coarseSpot(at), offset) - newCoarse[at]);
            }
            cost = ranked(cost / 8.0, vec2(offset), range);
            if (cost < bestCost) {
                bestCost = cost;
                best = offset;
            }
        }

    // Nearer: every other texel within half a coarse step, the whole coarse window.
    ivec2 coarse = best;
    bestCost = 1e30;
    for (int n = 0; n < 25; ++n) {
        ivec2 offset = coarse + 2 * ivec2(n % 5 - 2, n / 5 - 2);
        float cost = 0.0;
        for (int i = 0; i < 16; ++i) cost += abs(previousLuma(coarseSpot(i), offset) - newCoarse[i]);
        cost = ranked(cost / 16.0, vec2(offset), range);
        if (cost < bestCost) {
            bestCost = cost;
            best = offset;
        }
    }

    // Fine: the texels around it, then no motion and the block's last
    // estimate, which wins near ties unless the history is reset.
    float newFine[64];
    for (int i = 0; i < 64; ++i) newFine[i] = newLuma(fineSpot(i));
    ivec2 centre = min(origin + 4, size - 1);
    vec2 last = reset ? vec2(0.0) : imageLoad(lastMotion, centre).xy * vec2(size);
    ivec2 near = best;
    vec2 chosen = vec2(near);
    bestCost = 1e30;
    for (int n = 0; n < 11; ++n) {
        vec2 offset = n < 9 ? vec2(near + ivec2(n % 3 - 1, n / 3 - 1)) : (n == 9 ? vec2(0.0) : last);
        float weight = n < 10 ? 1.0 : (reset ? 4.0 : 0.85);
        float cost = 0.0;
        for (int i = 0; i < 64; ++i) cost += abs(previousLuma(fineSpot(i), ivec2(offset)) - newFine[i]);
        cost = ranked(min(cost / 64.0 * weight, 1.0), offset, range);
        if (cost < bestCost) {
            bestCost = cost;
            chosen = offset;
        }
    }
    imageStore(blockMotion, block, vec4(chosen, 0.0, 0.0));
}
