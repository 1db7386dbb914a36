#version 450 core
// The forest floor: moss and earth mottled (the vertex stage's mottle),
// darker under the trees' shadows, fading into the haze far away; its light
// comes from the vertex stage, and so do the frame's values it needs (a pixel
// reads nothing of the frame block).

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
layout(location = 5) flat in vec3 groundGrade;
layout(location = 6) flat in vec3 hazeColour;
layout(location = 0) out vec4 color;

void main()
{
    vec3 moss = vec3(0.16, 0.24, 0.08);
    vec3 earth = vec3(0.2, 0.14, 0.08);
    vec3 albedo = mix(earth, moss, mottle) * groundGrade.x;
    // With sourced materials the floor takes the shipped ground picture, tiled every 2.5 units.
    vec3 sourced = texture(sourcedGround, floorPoint * 0.4).rgb * (0.75 + 0.5 * mottle);
    albedo = mix(albedo, sourced, groundGrade.y);
    // Autumn: a rust tint as the chapters turn.
    albedo = mix(albedo, vec3(0.28, 0.15, 0.06), groundGrade.z);
    vec3 lit = albedo * (sunLight.xyz * treeShadowOf(shadowCoord) + ambientLight);
    color = vec4(mix(lit, hazeColour, sunLight.w), 1.0);
}
