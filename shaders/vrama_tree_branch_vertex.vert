#version 450 core
// Branch tubes in the camera pass (the body is shared with the shadow pass).

#include "tree_world_branch_body.glsl"
