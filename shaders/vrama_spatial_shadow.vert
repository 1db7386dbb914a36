#version 450 core
// The scene mesh seen from the sun for the shadow map: the same placement as
// the camera's pass, so swaying plants and folding cloth cast moving shadows.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_vertex_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_mesh.glsl"

void main()
{
    SpatialPlaced placed = spatialPlace(int(VRAMA_STYLE));
    vec3 light = spatialLightSpace(placed.world);
    gl_Position = vec4(light.xy, clamp(light.z, 0.0, 1.0), 1.0);
}
