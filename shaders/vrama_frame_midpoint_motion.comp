#version 450 core
// The first half of the frame interpolator, once per 2 x 2 texels of the
// input: for each point of the picture halfway between the previous and the
// new frame (the centre of such a square), which surface is seen there, with
// its motion, and from which frames it may be taken.
//
// A surface with motion m (previous position minus new) seen at the midpoint q
// sits at q - m/2 in the new frame and at q + m/2 in the previous one. The
// candidates are the distinct motions of the blocks around q (the nearest
// eight, gathered once per block by vrama_frame_block_candidates), the motion
// at q itself and, unless the history is reset, the motion the last
// interpolation found at q. A candidate is taken when the new frame at
// q - m/2 moves with it, or shows something nearer (then the surface is hidden
// in the new frame and comes from the previous one only); its previous-frame
// sample is dropped when a nearer candidate covered that spot before moving
// away. Of the candidates taken, the nearest wins.
//
// Writes the motion in fractions of the picture and the weight of the previous
// frame, packed into one integer (frameMotionPackMidpoint), one texel per
// square, as is the history.
// Dispatched in whole 8 x 8 groups: a group covers one 16 x 16 input square
// and its list.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

// Read as images: the software rasteriser loads an image texel for less than
// it fetches a texture's.
layout(binding = 0, r32f) uniform readonly image2D depthIn;
layout(binding = 1, rg16f) uniform readonly image2D motionIn;
layout(binding = 2, rg16f) uniform image2D historyMotion;
layout(binding = 3, r32ui) uniform writeonly uimage2D midpoint;
layout(binding = 4, rgba32f) uniform readonly image2D blockCandidates;

layout(std140, binding = 0) uniform InterpolationParameters {
    vec4 motionScale;   // x, y scale; delta time; 1 to reset the history
    vec4 camera;        // near, far, field of view, aspect
    vec4 jitter;        // x, y in texels; 1 when depth is reversed
};

ivec2 size;
ivec2 listOrigin;

vec3 candidate(int k)
{
    return imageLoad(blockCandidates, listOrigin + ivec2(k, 0)).xyz;
}

float linearDepth(float depth)
{
    float d = jitter.z != 0.0 ? 1.0 - depth : depth;
    float near = camera.x, far = camera.y;
    return near * far / max(far - clamp(d, 0.0, 1.0) * (far - near), 1e-6);
}

vec2 motionAt(vec2 texel)
{
    ivec2 t = clamp(ivec2(floor(texel)), ivec2(0), size - 1);
    return imageLoad(motionIn, t).xy * motionScale.xy * vec2(size);
}

float depthAt(vec2 texel)
{
    ivec2 t = clamp(ivec2(floor(texel)), ivec2(0), size - 1);
    return linearDepth(imageLoad(depthIn, t).r);
}

bool sameMotion(vec2 a, vec2 b)
{
    return distance(a, b) <= 1.5 + 0.1 * length(b);
}

vec2 q;
int candidateCount;
vec2 chosen;
float chosenDepth = 1e30;
float previousWeight = 0.0;

// Takes the surface with motion m, at `depth`, when it is seen at q and nearer
// than the one taken so far. `newDepth` is the new frame's depth at q - m/2.
void consider(vec2 m, float depth, float newDepth)
{
    if (depth >= chosenDepth) return;
    vec2 previousSpot = q + 0.5 * m;
    bool inNew = sameMotion(motionAt(q - 0.5 * m), m);
    bool hiddenInNew = !inNew && newDepth < depth * 0.95;
    if (!inNew && !hiddenInNew) return;
    // Covered in the previous frame by a nearer surface that has moved on.
    bool hiddenInPrevious = false;
    for (int j = 0; j < candidateCount && !hiddenInPrevious; ++j) {
        vec3 other = candidate(j);
        if (other.z >= depth * 0.95) break;
        if (!sameMotion(other.xy, m)) hiddenInPrevious = sameMotion(motionAt(previousSpot - other.xy), other.xy);
    }
    if (hiddenInNew && hiddenInPrevious) return;
    if (inNew) depth = min(depth, newDepth);
    if (depth >= chosenDepth) return;
    chosen = m;
    chosenDepth = depth;
    previousWeight = hiddenInNew ? 1.0 : (hiddenInPrevious ? 0.0 : 0.5);
}

void main()
{
    size = imageSize(motionIn);
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(position, imageSize(midpoint)))) return;

    // The tile's list, the same for the whole group; the walks below stop as
    // soon as every lane of a row is done, where a fixed-length walk would run
    // to the end on the software rasteriser.
    ivec2 group = ivec2(gl_WorkGroupID.xy) * ivec2(gl_WorkGroupSize.xy) * 2 / frameMotionTile;
    listOrigin = ivec2(group.x * frameMotionCandidates, group.y);
    vec4 first = imageLoad(blockCandidates, listOrigin);
    candidateCount = int(first.w);

    q = vec2(2 * position) + 1.0 - jitter.xy;
    bool reset = motionScale.w != 0.0;
    vec2 ownMotion = motionAt(q);
    vec2 remembered = reset ? ownMotion : imageLoad(historyMotion, position).xy * vec2(size);
    imageStore(historyMotion, position, vec4(ownMotion / vec2(size), 0.0, 0.0));

    // Nothing around moves and neither does this point nor what it showed
    // last: both frames in place, without the walk. Such a point stores its
    // answer with every other, as the software rasteriser pays for a store
    // wherever it is written, whether a lane takes it or not.
    bool still = candidateCount == 1 && first.xy == vec2(0.0) && ownMotion == vec2(0.0) && remembered == vec2(0.0);

    // Where no surface fits, most often background the new frame uncovers:
    // the farthest motion around, read from the new frame alone.
    chosen = candidateCount > 0 ? candidate(candidateCount - 1).xy : ownMotion;
    // The motions at the point first (its own, then the one it showed last),
    // then the gathered ones nearest first: once one is taken, no later
    // gathered one can be nearer. One walk for all of them, as the software
    // rasteriser runs every statement for every lane but leaves a loop once
    // all lanes of a row are done: a square where nothing moves pays for one
    // step of it instead of three.
    for (int k = still ? candidateCount : -2; k < candidateCount; ++k) {
        vec3 c = candidate(max(k, 0));
        if (k >= 0 && c.z >= chosenDepth) break;
        // The same motion again would weigh the same: skipped.
        if (k == -1 && (reset || remembered == ownMotion)) continue;
        vec2 m = k == -2 ? ownMotion : (k == -1 ? remembered : c.xy);
        float newDepth = depthAt(q - 0.5 * m);
        consider(m, k < 0 ? newDepth : c.z, newDepth);
    }
    imageStore(midpoint, position, uvec4(still ? frameMotionPackMidpoint(vec2(0.0), 0.5)
                                              : frameMotionPackMidpoint(chosen / vec2(size), previousWeight)));
}
