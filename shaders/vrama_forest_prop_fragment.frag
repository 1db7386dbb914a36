#version 450 core
// Supporting props: their own texture (fern fronds cut out by its alpha
// before anything else is done), lit per vertex by sun, sky and moon, the sun
// through its shadow map, with the floor's autumn tint on foliage as the
// chapters turn.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreePropFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 20) uniform sampler2D propTexture;

layout(location = 0) in vec4 sunLight;
layout(location = 1) in vec3 ambientLight;
layout(location = 2) in vec2 coordinate;
layout(location = 3) flat in float vegetation;
layout(location = 4) in vec3 shadowCoord;
layout(location = 5) flat in float autumnShare;
layout(location = 6) flat in vec3 hazeColour;
layout(location = 0) out vec4 color;

void main()
{
    vec4 texel = texture(propTexture, coordinate);
    float foliage = vegetation > 0.5 ? 1.0 : 0.0;
    if (foliage * texel.a < foliage * 0.5) discard;
    float autumn = autumnShare * foliage;
    vec3 albedo = mix(texel.rgb, texel.g * vec3(1.3, 0.75, 0.2), 0.5 * autumn);
    vec3 lit = albedo * (sunLight.xyz * treeShadowOf(shadowCoord) + ambientLight);
    color = vec4(mix(lit, hazeColour, sunLight.w), 1.0);
}
