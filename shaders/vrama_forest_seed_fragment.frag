#version 450 core
// Airborne seeds: a soft disc of warm light, blended over the scene.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeSeedFragmentFrame
#include "tree_world_common.glsl"

layout(location = 0) in vec2 corner;
layout(location = 1) in float glow;
layout(location = 2) flat in vec3 seedLight;
layout(location = 0) out vec4 color;

void main()
{
    float r = length(corner);
    float alpha = smoothstep(1.0, 0.2, r) * clamp(glow, 0.0, 1.0);
    if (alpha < 1.0 / 255.0) discard;
    color = vec4(seedLight, alpha);
}
