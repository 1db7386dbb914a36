#version 450 core
// The economy's temporal resolve of a scene without geometry (see
// vrama_hf_temporal_resolve.glsl): the economy keeps none of the history (its
// weight is 0 there), so each texel is resolved from the scene about it
// alone, without the read of the history the other tiers blend in.

#include "vrama_hf_temporal_resolve.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() { color = vec4(hfResolveWithoutHistory(uv), 1.0); }
