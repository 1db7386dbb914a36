// A canopy: twelve leaf cards (the leaf profile's twelve copies) spread over a
// sphere of the canopy's radius round its branch's current end, so the
// cluster rides the wind with the branch. All canopies come in one draw over
// the expanded card pattern: twelve consecutive cards a canopy. Shared with
// the shadow pass (TREE_SHADOW_PASS).

#define TREE_FRAME_BINDING 2
#define TREE_FRAME_BLOCK TreeCanopyFrame
#include "tree_world_common.glsl"
#include "tree_world_leaf_colour.glsl"
#include "tree_world_leaf_card.glsl"

layout(std430, binding = 0) readonly buffer TreeCanopies { TreeCanopy canopies[]; };
layout(std430, binding = 1) readonly buffer TreeBranches { TreeBranch branches[]; };

layout(location = 2) out vec3 leafColour;   // lit

void main()
{
    int cardIndex = gl_VertexID / 14;
    TreeCanopy canopy = canopies[cardIndex / 12];
    TreeBranch branch = branches[canopy.metadata.x];
    int card = cardIndex % 12;
    int v = gl_VertexID % 14;
    float radius = canopy.shape.x * treeScale();
    float seed = canopy.shape.y;
    // Golden-spiral directions over the sphere, turned by the canopy's seed.
    float k = float(card) + 0.5;
    float y = 1.0 - 2.0 * k / 12.0;
    float ring = sqrt(max(1.0 - y * y, 0.0));
    float phi = 2.399963 * k + 6.2831853 * seed;
    vec3 out_ = vec3(cos(phi) * ring, y * 0.8 + 0.15, sin(phi) * ring);
    vec3 end = treeGrown(branch.endAndRadius.xyz);
    vec3 axis = end - treeGrown(branch.startAndRadius.xyz);
    vec3 anchor = end + out_ * radius * 0.8;
    // The canopy density: below its default the sprigs with the highest
    // shade drop out (none at 0), above it the sprigs grow fuller.
    float shade = fract(seed * 7.0 + float(card) * 0.13);
    float density = tree.lanes[13].x - 0.72;
    bool dropped = shade >= 1.0 + density / 0.72;
    TreeCardVertex placed = treePlaceCard(anchor, out_ + vec3(0.0, 0.35, 0.0),
                                          radius * 1.1 * (1.0 + 1.5 * max(density, 0.0)), branch.material.w, v,
                                          normalize(axis + out_));
    vec3 worldPosition = placed.world;
    vec3 worldNormal = placed.normal;
#ifdef TREE_SHADOW_PASS
    leafColour = vec3(0.0);
    gl_Position = dropped ? vec4(2.0, 2.0, 2.0, 1.0) : treeShadowProject(worldPosition);
#else
    vec3 albedo = treeLeafColour(float(canopy.metadata.y), shade, placed.along, 1.0);
    leafColour = treeLitLeaf(albedo, worldPosition, worldNormal);
    gl_Position = dropped ? vec4(2.0, 2.0, 2.0, 1.0) : treeProject(worldPosition);
#endif
}
