#version 450 core
// Branch tubes into the sun shadow map.

#define TREE_SHADOW_PASS
#include "tree_world_branch_body.glsl"
