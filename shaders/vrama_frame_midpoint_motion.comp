#version 450 core
// The first half of the frame interpolator, at the input size: for each point
// of the picture halfway between the previous and the new frame, which surface
// is seen there, with its motion, and from which frames it may be taken.
//
// A surface with motion m (previous position minus new) seen at the midpoint q
// sits at q - m/2 in the new frame and at q + m/2 in the previous one. The
// candidates are the distinct motions of the blocks around q (one workgroup
// gathers them once, the nearest eight), the motion at q itself and, unless the history is reset, the motion
// the last interpolation found at q. A candidate is taken when the new frame at
// q - m/2 moves with it, or shows something nearer (then the surface is hidden
// in the new frame and comes from the previous one only); its previous-frame
// sample is dropped when a nearer candidate covered that spot before moving
// away. Of the candidates taken, the nearest wins.
//
// Writes (motion in fractions of the picture, weight of the previous frame, 1
// when a candidate was found). Dispatched in whole 8 x 8 groups.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_frame_motion_common.glsl"

layout(binding = 0) uniform sampler2D depthIn;
layout(binding = 1) uniform sampler2D motionIn;
layout(binding = 2, rg16f) uniform image2D historyMotion;
layout(binding = 3, rgba16f) uniform writeonly image2D midpoint;

layout(std140, binding = 0) uniform InterpolationParameters {
    vec4 motionScale;   // x, y scale; delta time; 1 to reset the history
    vec4 camera;        // near, far, field of view, aspect
    vec4 jitter;        // x, y in texels; 1 when depth is reversed
};

const int maxRing = 6;
const int maxShared = 8;
const int slotCount = 16;
const uint emptySlot = 0xffffffffu;
shared vec3 gathered[2 * (2 * maxRing + 1) * (2 * maxRing + 1)];
// Distinct motions, hashed by their whole texels: each slot holds its motion's
// key and the nearest cell that has it (depth in the high bits).
shared uint slotKeys[slotCount];
shared uint slotNearest[slotCount];
shared vec3 candidates[maxShared];
shared int candidateCount;

ivec2 size;

float linearDepth(float depth)
{
    float d = jitter.z != 0.0 ? 1.0 - depth : depth;
    float near = camera.x, far = camera.y;
    return near * far / max(far - clamp(d, 0.0, 1.0) * (far - near), 1e-6);
}

vec2 motionAt(vec2 texel)
{
    ivec2 t = clamp(ivec2(floor(texel)), ivec2(0), size - 1);
    return texelFetch(motionIn, t, 0).xy * motionScale.xy * vec2(size);
}

float depthAt(vec2 texel)
{
    ivec2 t = clamp(ivec2(floor(texel)), ivec2(0), size - 1);
    return linearDepth(texelFetch(depthIn, t, 0).r);
}

bool sameMotion(vec2 a, vec2 b)
{
    return distance(a, b) <= 1.5 + 0.1 * length(b);
}

void main()
{
    size = textureSize(motionIn, 0);
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    uint thread = gl_LocalInvocationIndex;
    ivec2 block = ivec2(gl_WorkGroupID.xy);
    ivec2 range = frameMotionRange(size);
    // Every block within half the reach (a surface seen here moved from
    // there), and every other block within the whole reach (a surface there
    // may have covered what the previous frame shows here).
    int ring = min((range.x / 2 + frameMotionBlock - 1) / frameMotionBlock + 1, maxRing);
    int side = 2 * ring + 1;
    int outerRing = min((range.x + 3 * frameMotionBlock - 1) / (2 * frameMotionBlock), maxRing);
    int outerSide = 2 * outerRing + 1;
    int innerCells = side * side;
    int cells = innerCells + outerSide * outerSide;

    if (thread < uint(slotCount)) {
        slotKeys[thread] = emptySlot;
        slotNearest[thread] = emptySlot;
    }
    barrier();
    // Each cell is entered in the table as it is read, not read back from
    // shared memory in a second loop: a sixth less time on the software
    // rasteriser. The order of entries is the same.
    for (int i = int(thread); i < cells; i += 64) {
        int o = i - innerCells;
        ivec2 outer = 2 * (ivec2(o % outerSide, o / outerSide) - outerRing);
        if (i >= innerCells && max(abs(outer.x), abs(outer.y)) <= ring) continue;   // already among the inner blocks
        ivec2 cell = i < innerCells ? block + ivec2(i % side, i / side) - ring : block + outer;
        vec2 centre = vec2(cell * frameMotionBlock + frameMotionBlock / 2);
        vec3 g = vec3(motionAt(centre), depthAt(centre));
        gathered[i] = g;
        ivec2 whole = clamp(ivec2(round(g.xy)), ivec2(-32767), ivec2(32767)) + 32768;
        uint key = uint(whole.x) | uint(whole.y) << 16;
        // Depth in 20 bits (linear, nearer is smaller), the cell in 12.
        uint nearest = uint(clamp(g.z / camera.y, 0.0, 1.0) * 1048575.0) << 12 | uint(i);
        uint slot = (key * 2654435761u) >> 28;
        for (int probe = 0; probe < slotCount; ++probe) {
            uint held = atomicCompSwap(slotKeys[slot], emptySlot, key);
            if (held == emptySlot || held == key) {
                atomicMin(slotNearest[slot], nearest);
                break;
            }
            slot = (slot + 1u) % uint(slotCount);
        }
    }
    barrier();
    if (thread == 0u) {
        // The nearest few, nearest first; a surface farther than all of them
        // can only be hidden where they are.
        int count = 0;
        for (int k = 0; k < slotCount; ++k) {
            if (slotNearest[k] == emptySlot) continue;
            vec3 c = gathered[slotNearest[k] & 0xfffu];
            if (count == maxShared && c.z >= candidates[count - 1].z) continue;
            int j = min(count, maxShared - 1) - 1;
            for (; j >= 0 && candidates[j].z > c.z; --j) candidates[j + 1] = candidates[j];
            candidates[j + 1] = c;
            count = min(count + 1, maxShared);
        }
        candidateCount = count;
    }
    barrier();
    if (any(greaterThanEqual(position, size))) return;

    vec2 q = vec2(position) + 0.5 - jitter.xy;
    bool reset = motionScale.w != 0.0;
    vec2 ownMotion = motionAt(q);
    vec2 remembered = reset ? ownMotion : imageLoad(historyMotion, position).xy * vec2(size);
    imageStore(historyMotion, position, vec4(ownMotion / vec2(size), 0.0, 0.0));

    // Where no surface fits, most often background the new frame uncovers:
    // the farthest motion around, read from the new frame alone.
    vec2 chosen = candidateCount > 0 ? candidates[candidateCount - 1].xy : ownMotion;
    float chosenDepth = 1e30;
    float previousWeight = 0.0;
    bool found = false;
    // The motions at the point first, then the gathered ones nearest first:
    // once one is taken, no later gathered one can be nearer.
    for (int k = 0; k < candidateCount + 2; ++k) {
        vec2 m;
        float depth;
        if (k < 2) {
            if (k == 1 && reset) continue;
            m = k == 0 ? ownMotion : remembered;
            depth = depthAt(q - 0.5 * m);
        } else {
            m = candidates[k - 2].xy;
            depth = candidates[k - 2].z;
        }
        if (depth >= chosenDepth) {
            if (k >= 2) break;
            continue;
        }
        vec2 newSpot = q - 0.5 * m;
        vec2 previousSpot = q + 0.5 * m;
        float newDepth = depthAt(newSpot);
        bool inNew = sameMotion(motionAt(newSpot), m);
        bool hiddenInNew = !inNew && newDepth < depth * 0.95;
        if (!inNew && !hiddenInNew) continue;
        // Covered in the previous frame by a nearer surface that has moved on.
        bool hiddenInPrevious = false;
        for (int j = 0; j < candidateCount && !hiddenInPrevious; ++j) {
            vec3 other = candidates[j];
            if (other.z >= depth * 0.95) break;
            if (!sameMotion(other.xy, m)) hiddenInPrevious = sameMotion(motionAt(previousSpot - other.xy), other.xy);
        }
        if (hiddenInNew && hiddenInPrevious) continue;
        if (inNew) depth = min(depth, newDepth);
        if (depth >= chosenDepth) continue;
        chosen = m;
        chosenDepth = depth;
        previousWeight = hiddenInNew ? 1.0 : (hiddenInPrevious ? 0.0 : 0.5);
        found = true;
    }
    imageStore(midpoint, position, vec4(chosen / vec2(size), previousWeight, found ? 1.0 : 0.0));
}
