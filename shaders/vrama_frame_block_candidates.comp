#version 450 core
// The surfaces a square of the midpoint (two blocks a side) may show, for the
// frame interpolator: the distinct motions of the blocks around it, each with
// the nearest depth it is seen at, the nearest eight in order. One invocation
// gathers a whole square, so the midpoint pass reads a short list instead of
// every group gathering the neighbourhood again through shared memory, which
// the software rasteriser runs once per lane and suspends at every barrier.
//
// Writes, at (square.x * 8 + k, square.y), the k-th candidate as (motion in
// input texels, linear depth, 1), the first with the list's length in place of
// the 1. Dispatched in whole 8 x 8 groups over the squares; threads past them
// do nothing.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

layout(binding = 0) uniform sampler2D depthIn;
layout(binding = 1) uniform sampler2D motionIn;
layout(binding = 4, rgba32f) uniform writeonly image2D candidatesOut;

layout(std140, binding = 0) uniform InterpolationParameters {
    vec4 motionScale;   // x, y scale; delta time; 1 to reset the history
    vec4 camera;        // near, far, field of view, aspect
    vec4 jitter;        // x, y in texels; 1 when depth is reversed
};

const int maxRing = 6;

ivec2 size;

float linearDepth(float depth)
{
    float d = jitter.z != 0.0 ? 1.0 - depth : depth;
    float near = camera.x, far = camera.y;
    return near * far / max(far - clamp(d, 0.0, 1.0) * (far - near), 1e-6);
}

void main()
{
    size = textureSize(motionIn, 0);
    ivec2 tile = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(tile * frameMotionTile, size))) return;
    // The tile's first block; the windows of its blocks reach one further.
    ivec2 block = tile * (frameMotionTile / frameMotionBlock);
    const int spread = frameMotionTile / frameMotionBlock - 1;

    ivec2 range = frameMotionRange(size);
    // Every block within half the reach (a surface seen here moved from
    // there), and every other block within the whole reach (a surface there
    // may have covered what the previous frame shows here).
    int ring = min((range.x / 2 + frameMotionBlock - 1) / frameMotionBlock + 1, maxRing);
    int side = 2 * ring + 1 + spread;
    int outerRing = min((range.x + 3 * frameMotionBlock - 1) / (2 * frameMotionBlock), maxRing);
    int outerSide = 2 * outerRing + 1 + spread;
    int innerCells = side * side;
    int cells = innerCells + outerSide * outerSide;

    // Distinct motions by their whole texels, each with the nearest depth it
    // is seen at and how many cells show it, nearest first; past the list's
    // length the farthest drops out. Every loop over the list has a fixed
    // length so the list stays in registers: the software rasteriser makes a
    // slow detour for each variable index into a local array.
    ivec2 keys[frameMotionCandidates];
    vec4 entries[frameMotionCandidates];   // motion, depth, cells
    for (int k = 0; k < frameMotionCandidates; ++k) {
        keys[k] = ivec2(0x7fffffff);
        entries[k] = vec4(0.0, 0.0, 1e30, 0.0);
    }
    for (int i = 0; i < cells; ++i) {
        int o = i - innerCells;
        ivec2 outer = 2 * (ivec2(o % outerSide, o / outerSide) - outerRing);
        if (i >= innerCells && all(greaterThanEqual(outer, ivec2(-ring))) && all(lessThanEqual(outer, ivec2(ring + spread))))
            continue;   // already among the inner blocks
        ivec2 cell = i < innerCells ? block + ivec2(i % side, i / side) - ring : block + outer;
        ivec2 centre = clamp(cell * frameMotionBlock + frameMotionBlock / 2, ivec2(0), size - 1);
        vec4 g = vec4(texelFetch(motionIn, centre, 0).xy * motionScale.xy * vec2(size),
                      linearDepth(texelFetch(depthIn, centre, 0).r), 1.0);
        ivec2 key = ivec2(round(g.xy));
        bool listed = false;
        for (int k = 0; k < frameMotionCandidates; ++k) {
            bool same = keys[k] == key;
            listed = listed || same;
            if (same) entries[k] = vec4(g.z < entries[k].z ? g.xyz : entries[k].xyz, entries[k].w + 1.0);
        }
        // A new motion takes the farthest entry's place when nearer than it.
        if (!listed && g.z < entries[frameMotionCandidates - 1].z) {
            entries[frameMotionCandidates - 1] = g;
            keys[frameMotionCandidates - 1] = key;
        }
        // One sweep up the list moves the entry that came nearer, or the new
        // one, into its place: the rest of the list stays in order. A single
        // sweep for both, as the software rasteriser runs both sides of a
        // branch anyway.
        for (int k = frameMotionCandidates - 1; k > 0; --k) {
            if (entries[k].z < entries[k - 1].z) {
                vec4 held = entries[k];
                ivec2 heldKey = keys[k];
                entries[k] = entries[k - 1];
                keys[k] = keys[k - 1];
                entries[k - 1] = held;
                keys[k - 1] = heldKey;
            }
        }
    }

    // At one depth the motion most cells show goes first: the estimate of a
    // surface's edges strays, its body does not.
    for (int pass = 0; pass < frameMotionCandidates - 1; ++pass)
        for (int k = 0; k < frameMotionCandidates - 1; ++k) {
            vec4 a = entries[k], b = entries[k + 1];
            if (a.z == b.z && b.w > a.w) {
                entries[k] = b;
                entries[k + 1] = a;
            }
        }

    int count = 0;
    for (int k = 0; k < frameMotionCandidates; ++k) count += entries[k].w > 0.0 ? 1 : 0;
    for (int k = 0; k < frameMotionCandidates; ++k)
        imageStore(candidatesOut, ivec2(tile.x * frameMotionCandidates + k, tile.y),
                   vec4(entries[k].xyz, k == 0 ? float(count) : 1.0));
}
