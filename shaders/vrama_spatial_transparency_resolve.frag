#version 450 core
// Resolves the scene-sized weighted transparency layers over the scene.

#include "vrama_spatial_transparency_resolve.glsl"
