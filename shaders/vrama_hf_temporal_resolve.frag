#version 450 core
// The temporal resolve into the target (see vrama_hf_temporal_resolve.glsl).

#include "vrama_hf_temporal_resolve.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// Without the scene geometry nothing moves between frames as far as the
// resolve knows: the history is read at the pixel itself, one texel, not filtered.
void main() { color = vec4(hfResolve(uv, texelFetch(historyTexture, hfTexel(uv), 0).rgb, 0.0), 1.0); }
