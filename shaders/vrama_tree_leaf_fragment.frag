#version 450 core
// Leaves, canopy sprigs and grass: green that turns gold and rust as the
// autumn grade rises (as far as "chromaticLife" lets it), brighter at the
// tips, lit on whichever face the camera sees, with light through the leaf
// when the sun is behind it.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeLeafFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec4 leafTint;   // species (or −1 for grass), seed, along, kind
layout(location = 3) in float leafAlong;
layout(location = 0) out vec4 color;

void main()
{
    float species = leafTint.x;
    float seed = leafTint.y;
    vec3 green = species < -0.5 ? vec3(0.13, 0.26, 0.05)
               : species < 0.5  ? vec3(0.12, 0.3, 0.06)
               : species < 1.5  ? vec3(0.2, 0.32, 0.07)
               : species < 2.5  ? vec3(0.09, 0.24, 0.07)
                                : vec3(0.16, 0.34, 0.1);
    green *= 0.8 + 0.4 * seed;
    float autumn = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.6, 0.0, 1.0) * (0.5 + 0.5 * seed);
    vec3 turned = mix(vec3(0.55, 0.38, 0.05), vec3(0.5, 0.14, 0.04), seed);
    vec3 albedo = mix(green, turned, autumn) * (0.85 + 0.3 * leafAlong);
    // Bloom lifts the canopy's colour.
    albedo *= 1.0 + 0.25 * tree.lanes[11].z * leafTint.w;

    vec3 n = normalize(worldNormal);
    vec3 toEye = normalize(treeCamera() - worldPosition);
    if (dot(n, toEye) < 0.0) n = -n;
    float shadow = treeShadowAt(worldPosition);
    vec3 lit = albedo * treeLight(n, shadow);
    float through = max(dot(-n, treeSun()), 0.0) * tree.lanes[4].w * shadow;
    lit += albedo * tree.lanes[6].xyz * through * 0.6;
    color = vec4(lit, 1.0);
}
