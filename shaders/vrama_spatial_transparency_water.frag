#version 450 core
// The main view's water (material 2) in the weighted transparency layers.

#define SPATIAL_SINGLE_MATERIAL 2
#include "vrama_spatial_transparency.glsl"
