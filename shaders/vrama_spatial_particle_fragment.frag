#version 450 core
// A soft round particle, added onto the scene.

#include "vrama_spatial_particle_fragment.glsl"
