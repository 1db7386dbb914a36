#version 450 core
// The temporal resolve that follows the scene geometry (see vrama_hf_temporal_resolve_geometry.glsl).

#include "vrama_hf_temporal_resolve.glsl"
#include "vrama_hf_temporal_resolve_geometry.glsl"
