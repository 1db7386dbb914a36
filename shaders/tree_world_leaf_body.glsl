// A single leaf card on its branch (48 indices, one card), hung at its offset
// from a point along the branch and fluttering with it. All drawn leaves come
// in one draw over the expanded card pattern, one card a leaf. Shared with
// the shadow pass (TREE_SHADOW_PASS).

#define TREE_FRAME_BINDING 2
#define TREE_FRAME_BLOCK TreeLeafFrame
#include "tree_world_common.glsl"
#include "tree_world_leaf_colour.glsl"
#include "tree_world_leaf_card.glsl"

layout(std430, binding = 0) readonly buffer TreeLeaves { TreeLeaf leaves[]; };
layout(std430, binding = 1) readonly buffer TreeBranches { TreeBranch branches[]; };

layout(location = 2) out vec3 leafColour;   // lit

void main()
{
    TreeLeaf leaf = leaves[gl_VertexID / 14];
    TreeBranch branch = branches[leaf.metadata.x];
    int v = gl_VertexID % 14;
    vec3 start = treeGrown(branch.startAndRadius.xyz);
    vec3 end = treeGrown(branch.endAndRadius.xyz);
    float seed = leaf.normalAndSeed.w;
    vec3 anchor = mix(start, end, 0.45 + 0.55 * seed) + leaf.offsetAndSize.xyz * treeScale();
    // Each leaf flutters a little out of step with its neighbours.
    float flutter = branch.material.w * (0.7 + 0.6 * seed) + 0.04 * sin(7.0 * treeTime() + 40.0 * seed) * treeWindOn();
    TreeCardVertex placed = treePlaceCard(anchor, leaf.normalAndSeed.xyz, leaf.offsetAndSize.w * 2.6 * treeScale(), flutter, v,
                                          normalize(end - start + vec3(0.0, 1.0e-4, 0.0)));
    vec3 worldPosition = placed.world;
    vec3 worldNormal = placed.normal;
#ifdef TREE_SHADOW_PASS
    leafColour = vec3(0.0);
    gl_Position = treeShadowProject(worldPosition);
#else
    vec3 albedo = treeLeafColour(float(leaf.metadata.y), seed, placed.along, 0.0);
    leafColour = treeLitLeaf(albedo, worldPosition, worldNormal);
    gl_Position = treeProject(worldPosition);
#endif
}
