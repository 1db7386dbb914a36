#version 450 core
// The scene mesh of a spatial procedural world, placed from the camera and
// lit per vertex: the transparency layers' threads, smooth sheets drawn many
// deep over each pixel.

#define SPATIAL_LIT_VERTICES
#include "vrama_spatial_vertex.glsl"
