#version 450 core
// Leaf cards into the sun shadow map.

#define TREE_SHADOW_PASS
#include "tree_world_leaf_body.glsl"
