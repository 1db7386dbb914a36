#version 450 core
// One triangle that covers the screen. The fragment stage gets the camera ray
// through each point, unnormalised, and its dot products with the sun and the
// moon: the ray is linear across the screen, so these are worked out at the
// three corners instead of at every pixel. The frame's sky colours come as
// flat values too: llvmpipe pays for every read of the frame block at every
// pixel, and a flat value costs a pixel next to nothing. The frame block is
// the sky's own (fragment bytes 0), which this stage reads at the same binding.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeSkyFrame
#include "tree_world_common.glsl"

layout(location = 0) out vec3 skyRay;
layout(location = 1) out vec2 lightDots;
layout(location = 2) flat out vec3 zenithColour;
layout(location = 3) flat out vec3 horizonColour;
layout(location = 4) flat out vec3 sunColour;    // the sun's colour, brighter by day
layout(location = 5) flat out vec2 nightLights;  // star light, moonlight

void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    float tanHalf = tree.lanes[1].w;
    float aspect = tree.lanes[2].w;
    skyRay = tree.lanes[3].xyz + p.x * tanHalf * aspect * tree.lanes[1].xyz + p.y * tanHalf * tree.lanes[2].xyz;
    lightDots = vec2(dot(skyRay, treeSun()), dot(skyRay, tree.lanes[5].xyz));
    zenithColour = tree.lanes[7].xyz;
    horizonColour = (tree.lanes[8].xyz + tree.lanes[7].xyz * 0.6) * treeSeasonTint();
    sunColour = tree.lanes[6].xyz * (0.2 + tree.lanes[4].w) * treeSolarBloom();
    nightLights = vec2(tree.lanes[7].w * 0.8, tree.lanes[5].w);
    gl_Position = vec4(p, 1.0, 1.0);
}
