#version 450 core
// Rooted grass into the sun shadow map.

#define TREE_SHADOW_PASS
#include "tree_world_grass_body.glsl"
