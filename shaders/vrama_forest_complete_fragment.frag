#version 450 core
// The complete forest: bark and leaves from their textures, lit by sun, sky
// and moon through the shadow map. Leaf cards are cut out by the texture's
// alpha before anything else is done. A card's shade and autumn turn, the
// light and the haze come from the vertex stage (see
// tree_world_complete_body.glsl), so a pixel only weighs its texel and the
// shadow: on llvmpipe every pixel of a crown's overlapping cards pays for
// what is left here. Bark and leaves share every step but the cut-out and
// the leaves' shade, which bark leaves out where it is compiled on its own
// (see tree_world_complete_style.glsl): llvmpipe would run both sides of a
// choice between them.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeCompleteFragmentFrame
#include "tree_world_complete_style.glsl"
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 20) uniform sampler2D partTexture;

layout(location = 2) in vec2 coordinate;
layout(location = 3) flat in vec2 texelShare;
layout(location = 5) flat in vec3 turnedColour;
layout(location = 7) flat in float leafCut;
#ifdef TREE_CORNER_LIT
// Style 1, the economy's leaf cards and branches: light and haze come whole from the corners.
layout(location = 0) in vec3 light;
layout(location = 1) in vec3 hazeLight;
#else
layout(location = 0) in vec3 sunLight;
layout(location = 1) in vec3 ambientLight;
layout(location = 4) in vec3 shadowCoord;
layout(location = 6) in float hazeShare;
layout(location = 8) flat in vec3 hazeColour;
#endif
layout(location = 0) out vec4 color;

void main()
{
    vec4 texel = texture(partTexture, coordinate);
#ifndef TREE_OPAQUE_PART
    if (texel.a < leafCut) discard;
#endif

#ifdef TREE_OPAQUE_PART
    // Bark keeps its texel: a share of 1 and no turn.
    vec3 albedo = texel.rgb;
#else
    vec3 albedo = texel.rgb * texelShare.x + turnedColour * (0.6 + texel.g * texelShare.y);
#endif
#ifdef TREE_CORNER_LIT
    color = vec4(albedo * light + hazeLight, 1.0);
#else
    color = vec4(albedo * (sunLight * treeShadowOf(shadowCoord) + ambientLight) + hazeColour * hazeShare, 1.0);
#endif
}
