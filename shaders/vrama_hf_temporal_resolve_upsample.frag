#version 450 core
// The temporal resolve into the target from a scene of a reduced size (see
// vrama_hf_temporal_resolve.glsl).

#define VRAMA_HF_RESOLVE_UPSAMPLE
#include "vrama_hf_temporal_resolve.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// Without the scene geometry nothing moves between frames as far as the
// resolve knows: the history is read at the pixel itself.
void main() { color = vec4(hfResolve(uv, hfHistoryAt(uv), 0.0), 1.0); }
