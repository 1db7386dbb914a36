#version 450 core
// Canopy sprigs in the camera pass (the body is shared with the shadow pass).

#include "tree_world_canopy_body.glsl"
