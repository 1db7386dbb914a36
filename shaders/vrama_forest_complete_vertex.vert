#version 450 core
// The complete forest in the camera pass (the body is shared with the shadow pass).

#include "tree_world_complete_body.glsl"
