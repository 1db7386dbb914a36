#version 450 core
// Threads, curtains and rings (material 4) in the weighted transparency layers.

#define SPATIAL_LAYER_MATERIAL 4
#include "vrama_spatial_transparency.glsl"
