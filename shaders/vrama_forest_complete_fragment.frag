#version 450 core
// The complete forest: bark and leaves from their textures, lit by sun, sky
// and moon (worked out per vertex) through the shadow map. Leaf cards are cut
// out by the texture's alpha before anything else is done; each card takes
// its own shade from its identity, and as the autumn grade rises the cards
// turn gold and rust one by one, the cards with the lowest identities first.
// The far crowns fade into the haze. Bark and leaves share every step:
// llvmpipe would run both sides of a choice between them.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeCompleteFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 20) uniform sampler2D partTexture;
layout(std140, binding = 18) uniform TreeCompleteInstance { vec4 partInstance; };

layout(location = 0) in vec4 sunLight;
layout(location = 1) in vec3 ambientLight;
layout(location = 2) in vec2 coordinate;
layout(location = 3) in vec2 identity;
layout(location = 4) in vec3 shadowCoord;
layout(location = 0) out vec4 color;

void main()
{
    vec4 texel = texture(partTexture, coordinate);
    float leaves = partInstance.x > 0.5 ? 1.0 : 0.0;
    if (leaves * texel.a < leaves * 0.5) discard;

    // Leaves: the card's own shade, turning with the autumn grade; bark keeps its texel.
    float id = identity.x;
    float autumn = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.6, 0.0, 1.0);
    float turned = smoothstep(id - 0.08, id + 0.08, autumn) * leaves;
    vec3 albedo = texel.rgb * (1.0 + leaves * (0.36 * id - 0.18));
    albedo = mix(albedo, mix(vec3(0.55, 0.38, 0.05), vec3(0.5, 0.14, 0.04), id) * (0.6 + albedo.g), turned);
    albedo *= 1.0 + leaves * 0.25 * tree.lanes[11].z;

    vec3 lit = albedo * (sunLight.xyz * treeShadowOf(shadowCoord) + ambientLight);
    color = vec4(mix(lit, treeHazeColour(), sunLight.w), 1.0);
}
