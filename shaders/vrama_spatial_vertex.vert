#version 450 core
// The scene mesh of a spatial procedural world, placed from the camera.

#include "vrama_spatial_vertex.glsl"
