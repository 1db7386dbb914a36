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

// Read as images: the software rasteriser loads an image texel for less than
// it fetches a texture's.
layout(binding = 0, r32f) uniform readonly image2D depthIn;
layout(binding = 1, rg16f) uniform readonly image2D motionIn;
layout(binding = 4, rgba32f) uniform writeonly image2D candidatesOut;

layout(std140, binding = 0) uniform InterpolationParameters {
    vec4 motionScale;   // x, y scale; delta time; 1 to reset the history
    vec4 camera;        // near, far, field of view, aspect
    vec4 jitter;        // x, y in texels; 1 when depth is reversed
};

const int maxRing = 6;

ivec2 size;

// Distinct motions by their whole texels, packed into one integer, each with
// the nearest depth it is seen at and how many cells show it, nearest first;
// past the list's length the farthest drops out.
int keys[frameMotionCandidates];
vec4 entries[frameMotionCandidates];   // motion, depth, cells

float linearDepth(float depth)
{
    float d = jitter.z != 0.0 ? 1.0 - depth : depth;
    float near = camera.x, far = camera.y;
    return near * far / max(far - clamp(d, 0.0, 1.0) * (far - near), 1e-6);
}

// The list's steps written out entry by entry: every index into the list is
// a constant, so the list stays in registers. The software rasteriser makes a
// slow detour for each variable index into a local array, and leaves a loop
// around the list rolled up once the loop sits inside the walk over the cells.
#define MATCH(k) { \
    bool same = keys[k] == key; \
    listed = listed || same; \
    entries[k] = same ? vec4(g.z < entries[k].z ? g.xyz : entries[k].xyz, entries[k].w + 1.0) : entries[k]; \
}
#define SWEEP(k) { \
    bool up = entries[k].z < entries[k - 1].z; \
    vec4 nearer = up ? entries[k] : entries[k - 1]; \
    int nearerKey = up ? keys[k] : keys[k - 1]; \
    entries[k] = up ? entries[k - 1] : entries[k]; \
    keys[k] = up ? keys[k - 1] : keys[k]; \
    entries[k - 1] = nearer; \
    keys[k - 1] = nearerKey; \
}

void gather(ivec2 cell)
{
    ivec2 centre = clamp(cell * frameMotionBlock + frameMotionBlock / 2, ivec2(0), size - 1);
    vec4 g = vec4(imageLoad(motionIn, centre).xy * motionScale.xy * vec2(size),
                  linearDepth(imageLoad(depthIn, centre).r), 1.0);
    ivec2 whole = ivec2(round(g.xy));
    int key = (whole.x & 0xffff) | (whole.y << 16);
    bool listed = false;
    MATCH(0) MATCH(1) MATCH(2) MATCH(3) MATCH(4) MATCH(5) MATCH(6) MATCH(7)
    // A new motion takes the farthest entry's place when nearer than it.
    bool enters = !listed && g.z < entries[7].z;
    entries[7] = enters ? g : entries[7];
    keys[7] = enters ? key : keys[7];
    // One sweep up the list moves the entry that came nearer, or the new
    // one, into its place: the rest of the list stays in order.
    SWEEP(7) SWEEP(6) SWEEP(5) SWEEP(4) SWEEP(3) SWEEP(2) SWEEP(1)
}

void main()
{
    size = imageSize(motionIn);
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
    int outerRing = min((range.x + 3 * frameMotionBlock - 1) / (2 * frameMotionBlock), maxRing);
    int outerSide = 2 * outerRing + 1 + spread;

    for (int k = 0; k < frameMotionCandidates; ++k) {
        keys[k] = 0x7fffffff;
        entries[k] = vec4(0.0, 0.0, 1e30, 0.0);
    }
    // Walked row by row with no division (the software rasteriser divides
    // lane by lane); the outer blocks the inner ones already hold are stepped
    // over, not visited and dropped.
    for (int y = -ring; y <= ring + spread; ++y)
        for (int x = -ring; x <= ring + spread; ++x) gather(block + ivec2(x, y));
    // The outer lattice's columns inside the inner square: the first and the past-last.
    int firstInside = (outerRing * 2 - ring + 1) / 2;
    int pastInside = (outerRing * 2 + ring + spread) / 2 + 1;
    for (int j = 0; j < outerSide; ++j) {
        int oy = 2 * (j - outerRing);
        bool rowInside = oy >= -ring && oy <= ring + spread;
        for (int i = 0; i < outerSide; i = rowInside && i + 1 == firstInside ? pastInside : i + 1) {
            if (rowInside && i == 0 && firstInside == 0) i = pastInside;
            if (i >= outerSide) break;
            gather(block + ivec2(2 * (i - outerRing), oy));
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
