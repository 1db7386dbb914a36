#version 450 core
// Canopy sprigs into the sun shadow map.

#define TREE_SHADOW_PASS
#include "tree_world_canopy_body.glsl"
