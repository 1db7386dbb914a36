#version 450 core
// Bark: furrows running along the wood over the colour of its species (or,
// with sourced materials, the shipped bark picture round the tube), lit per
// vertex by sun, sky and moon, the sun through its shadow map. Both barks are
// worked out and one kept: llvmpipe would run both sides of a choice anyway.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeBranchFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 18) uniform sampler2D sourcedBark;

layout(location = 0) in vec3 sunLight;
layout(location = 1) in vec3 ambientLight;
layout(location = 2) flat in vec4 barkColour;
layout(location = 3) in vec2 barkCoordinate;
layout(location = 4) in vec3 shadowCoord;
layout(location = 5) flat in float sourcedShare;
layout(location = 0) out vec4 color;

void main()
{
    float furrow = 0.75 + 0.25 * sin(barkCoordinate.x * 40.0 + 2.0 * sin(barkCoordinate.y * 3.0 + barkColour.w * 20.0));
    vec3 sourced = texture(sourcedBark, barkCoordinate * vec2(1.0, 0.5)).rgb;
    vec3 bark = mix(barkColour.rgb * furrow, sourced, sourcedShare);
    color = vec4(bark * (sunLight * treeShadowOf(shadowCoord) + ambientLight), 1.0);
}
