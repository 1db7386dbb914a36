#version 450 core
// The complete forest's near trees into the sun shadow map.

#define TREE_SHADOW_PASS
#include "tree_world_complete_body.glsl"
