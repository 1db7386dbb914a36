#version 450 core
// Rooted grass in the camera pass (the body is shared with the shadow pass).

#include "tree_world_grass_body.glsl"
