#version 450 core
// The scene mesh of a spatial procedural world, opaque or blended over: the
// materials its style draws with it (SPATIAL_MATERIALS, set by the pipelines;
// every material where not set).

#include "vrama_spatial_surface.glsl"
