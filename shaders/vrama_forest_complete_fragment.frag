#version 450 core
// The complete forest: bark and leaves from their textures, bent by their
// normal maps, lit by sun, sky and moon through the shadow map. Leaf cards
// are cut out by the texture's alpha; each card takes its own shade from its
// identity, and as the autumn grade rises the cards turn gold and rust one by
// one, the cards with the lowest identities first. The far crowns fade into
// the haze.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeCompleteFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(binding = 20) uniform sampler2D partTexture;
layout(binding = 21) uniform sampler2D partNormalMap;
layout(std140, binding = 18) uniform TreeCompleteInstance { vec4 partInstance; };

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 coordinate;
layout(location = 3) in vec2 identity;
layout(location = 0) out vec4 color;

void main()
{
    bool leaves = partInstance.x > 0.5;
    vec4 texel = texture(partTexture, coordinate);
    if (leaves && texel.a < 0.5) discard;

    vec3 n = normalize(worldNormal);
    if (leaves && dot(n, treeCamera() - worldPosition) < 0.0) n = -n;
    vec3 bump = texture(partNormalMap, coordinate).xyz;
    if (dot(bump, bump) > 0.01) {
        vec3 helper = abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
        vec3 t = normalize(cross(helper, n));
        vec3 b = cross(n, t);
        vec3 m = bump * 2.0 - 1.0;
        n = normalize(t * m.x * 0.6 + b * m.y * 0.6 + n * max(m.z, 0.2));
    }

    vec3 albedo = texel.rgb;
    if (leaves) {
        float id = identity.x;
        albedo *= 0.82 + 0.36 * id;
        float autumn = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.6, 0.0, 1.0);
        float turned = smoothstep(id - 0.08, id + 0.08, autumn);
        albedo = mix(albedo, mix(vec3(0.55, 0.38, 0.05), vec3(0.5, 0.14, 0.04), id) * (0.6 + albedo.g), turned);
        albedo *= 1.0 + 0.25 * tree.lanes[11].z;
    }
    float shadow = treeShadowAt(worldPosition);
    vec3 lit = albedo * treeLight(n, shadow);
    if (leaves) lit += albedo * tree.lanes[6].xyz * max(dot(-n, treeSun()), 0.0) * tree.lanes[4].w * shadow * 0.5;
    float distance = length(worldPosition - treeCamera());
    vec3 haze = tree.lanes[7].xyz + tree.lanes[8].xyz * 0.5;
    color = vec4(mix(lit, haze, smoothstep(10.0, 30.0, distance) * 0.7), 1.0);
}
