#version 450 core
// The forest floor: moss and earth mottled (the vertex stage's mottle),
// darker under the trees' shadows, fading into the haze far away; its light
// comes from the vertex stage.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeGroundFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 17) uniform sampler2D sourcedGround;

layout(location = 0) in vec2 floorPoint;
layout(location = 1) in vec4 sunLight;
layout(location = 2) in float mottle;
layout(location = 3) in vec3 ambientLight;
layout(location = 4) in vec3 shadowCoord;
layout(location = 0) out vec4 color;

void main()
{
    vec3 moss = vec3(0.16, 0.24, 0.08);
    vec3 earth = vec3(0.2, 0.14, 0.08);
    vec3 albedo = mix(earth, moss, mottle) * (1.0 + 0.15 * tree.lanes[11].y);
    // With sourced materials the floor takes the shipped ground picture, tiled every 2.5 units.
    vec3 sourced = texture(sourcedGround, floorPoint * 0.4).rgb * (0.75 + 0.5 * mottle);
    albedo = mix(albedo, sourced, tree.motion[1].z);
    // Autumn: a rust tint as the chapters turn.
    albedo = mix(albedo, vec3(0.28, 0.15, 0.06), 0.45 * tree.lanes[11].w);
    vec3 lit = albedo * (sunLight.xyz * treeShadowOf(shadowCoord) + ambientLight);
    color = vec4(mix(lit, treeHazeColour(), sunLight.w), 1.0);
}
