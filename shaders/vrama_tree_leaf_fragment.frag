#version 450 core
// Leaves, canopy sprigs and grass: their colour comes from the vertex stage;
// here they are lit on whichever face the camera sees, with light through
// the leaf when the sun is behind it, all through the sun's shadow map.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeLeafFragmentFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec3 leafColour;
layout(location = 0) out vec4 color;

void main()
{
    vec3 n = normalize(worldNormal);
    if (dot(n, treeCamera() - worldPosition) < 0.0) n = -n;
    float shadow = treeShadowAt(worldPosition);
    float through = max(dot(-n, treeSun()), 0.0) * tree.lanes[4].w * shadow * 0.6;
    color = vec4(leafColour * (treeLight(n, shadow) + tree.lanes[6].xyz * through), 1.0);
}
