#version 450 core
// The temporal resolve that follows the scene geometry, from a scene of a
// reduced size (see vrama_hf_temporal_resolve_geometry.glsl).

#define VRAMA_HF_RESOLVE_UPSAMPLE
#include "vrama_hf_temporal_resolve.glsl"
#include "vrama_hf_temporal_resolve_geometry.glsl"
