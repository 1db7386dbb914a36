#version 450 core
// The main view's water (material 2), blended over the scene with its own
// light alone: the water worlds' largest surface pays for no other material.

#define SPATIAL_SINGLE_MATERIAL 2
#include "vrama_spatial_surface.glsl"
