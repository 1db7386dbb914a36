#version 450 core
// Leaf cards in the camera pass (the body is shared with the shadow pass).

#include "tree_world_leaf_body.glsl"
