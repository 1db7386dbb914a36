// The colour of a leaf, sprig or grass blade, worked out once per vertex (it
// is constant over a card but for its brightening towards the tip): green
// per species that turns gold and rust as the autumn grade rises (as far as
// "chromaticLife" lets it), brighter at the tip, lifted by the bloom on
// canopy sprigs. `species` is −1 for grass; `kind` 1 for a sprig. Outside
// the shadow pass, also its light at that vertex (treeLitLeaf).

vec3 treeLeafColour(float species, float seed, float along, float kind)
{
    vec3 green = species < -0.5 ? vec3(0.13, 0.26, 0.05)
               : species < 0.5  ? vec3(0.12, 0.3, 0.06)
               : species < 1.5  ? vec3(0.2, 0.32, 0.07)
               : species < 2.5  ? vec3(0.09, 0.24, 0.07)
                                : vec3(0.16, 0.34, 0.1);
    green *= 0.8 + 0.4 * seed;
    float autumn = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.6, 0.0, 1.0) * (0.5 + 0.5 * seed);
    vec3 turned = mix(vec3(0.55, 0.38, 0.05), vec3(0.5, 0.14, 0.04), seed);
    vec3 albedo = mix(green, turned, autumn) * (0.85 + 0.3 * along);
    return albedo * (1.0 + 0.25 * tree.lanes[11].z * kind);
}

#ifndef TREE_SHADOW_PASS
#include "tree_world_shadow_lookup.glsl"

// A leaf, sprig or grass blade lit at one of its vertices: on whichever face
// the camera sees, with light through the leaf when the sun is behind it, all
// through the sun's shadow map. The cards are small, so their light is worked
// out at their corners and their pixels only blend it.
vec3 treeLitLeaf(vec3 albedo, vec3 world, vec3 normal)
{
    vec3 n = normalize(normal);
    if (dot(n, treeCamera() - world) < 0.0) n = -n;
    float shadow = treeShadowAt(world);
    float through = max(dot(-n, treeSun()), 0.0) * tree.lanes[4].w * shadow * 0.6;
    return albedo * (treeLight(n, shadow) + tree.lanes[6].xyz * through);
}
#endif
