#version 450 core
// Petals (material 8) in the weighted transparency layers.

#define SPATIAL_SINGLE_MATERIAL 8
#include "vrama_spatial_transparency.glsl"
