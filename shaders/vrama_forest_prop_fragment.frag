#version 450 core
// Supporting props: their own texture (fern fronds cut out by its alpha),
// lit by sun, sky and moon through the sun's shadow map, with the floor's
// autumn tint on foliage as the chapters turn.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreePropFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 20) uniform sampler2D propTexture;

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 coordinate;
layout(location = 3) in float vegetation;
layout(location = 0) out vec4 color;

void main()
{
    vec4 texel = texture(propTexture, coordinate);
    if (vegetation > 0.5 && texel.a < 0.5) discard;
    vec3 albedo = texel.rgb;
    if (vegetation > 0.5) {
        float autumn = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.2, 0.0, 1.0);
        albedo = mix(albedo, albedo.g * vec3(1.3, 0.75, 0.2), 0.5 * autumn);
    }
    vec3 n = normalize(worldNormal);
    if (vegetation > 0.5 && dot(n, treeCamera() - worldPosition) < 0.0) n = -n;
    vec3 lit = albedo * treeLight(n, treeShadowAt(worldPosition));
    float distance = length(worldPosition - treeCamera());
    vec3 haze = tree.lanes[7].xyz + tree.lanes[8].xyz * 0.5;
    color = vec4(mix(lit, haze, smoothstep(10.0, 30.0, distance) * 0.7), 1.0);
}
