#version 450 core
// Airborne seeds: each instance a small quad facing the camera (6 vertices),
// drifting on the motion clock through the air over the forest, rising and
// settling in slow loops and pushed along by the wind.

#define TREE_FRAME_BINDING 1
#define TREE_FRAME_BLOCK TreeSeedFrame
#include "tree_world_common.glsl"

layout(location = 0) out vec2 corner;
layout(location = 1) out float glow;
// The seed's light, from the frame: handed on flat, as llvmpipe pays for every
// read of the frame block at every pixel.
layout(location = 2) flat out vec3 seedLight;

void main()
{
    float id = float(gl_InstanceID);
    float t = tree.motion[0].w;
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    vec2 c = corners[gl_VertexID % 6];
    float drift = t * (0.08 + 0.05 * treeHash(id + 3.0));
    float loop = fract(drift + treeHash(id));
    vec3 centre = vec3((treeHash(id * 1.9) - 0.5) * 12.0 + 2.5 * sin(drift * 3.1 + id),
                       0.4 + 3.8 * loop + 0.3 * sin(drift * 5.0 + id * 0.7),
                       -1.0 - 8.0 * treeHash(id * 2.7) + 1.5 * cos(drift * 2.3 + id));
    centre.x += treeWindOn() * 0.6 * sin(0.4 * t + id);
    float size = 0.025 + 0.02 * treeHash(id * 4.1);
    vec3 world = centre + (tree.lanes[1].xyz * c.x + tree.lanes[2].xyz * c.y) * size;
    corner = c;
    // Seeds appear and fade at the ends of their loop and glint with the kick.
    glow = sin(TREE_PI * loop) * (0.6 + 0.8 * tree.motion[2].y) * (0.5 + tree.lanes[8].w * 2.0);
    seedLight = mix(vec3(0.9, 0.85, 0.6), tree.lanes[6].xyz, 0.3) * (0.4 + 0.6 * tree.lanes[4].w + 0.3 * tree.lanes[5].w);
    gl_Position = treeProject(world);
}
