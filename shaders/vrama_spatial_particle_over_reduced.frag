#version 450 core
// The economy tier's particles, over the reduced scene brought up to the target.

#define SPATIAL_PARTICLES_OVER_REDUCED_SCENE
#include "vrama_spatial_particle_fragment.glsl"
