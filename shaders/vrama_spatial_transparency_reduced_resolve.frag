#version 450 core
// Resolves the economy tier's reduced weighted transparency layers over the
// scene, filtered up to its size.

#define SPATIAL_REDUCED_LAYERS
#include "vrama_spatial_transparency_resolve.glsl"
