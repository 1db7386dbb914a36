#version 450 core
// The temporal resolve into the target from a scene of a reduced size (see
// vrama_hf_temporal_resolve.glsl).

#define VRAMA_HF_RESOLVE_UPSAMPLE
#include "vrama_hf_temporal_resolve.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// The economy tier keeps none of the history: the pixel resolves as fully
// reactive, and the history is never read.
void main()
{
    vec3 low, high, mean;
    vec3 centre = hfUpsampled(uv, low, high, mean);
    color = vec4(hfResolveAround(centre, low, high, mean, centre, 1.0), 1.0);
}
