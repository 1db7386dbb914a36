#version 450 core
// Threads, curtains and rings (material 4) in the weighted transparency layers,
// lit and fogged per vertex (vrama_spatial_lit_vertex): smooth sheets, the
// curtains seven deep over much of the picture.

#define SPATIAL_SINGLE_MATERIAL 4
#define SPATIAL_LIT_VERTICES
#include "vrama_spatial_transparency.glsl"
