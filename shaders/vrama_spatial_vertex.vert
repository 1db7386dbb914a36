#version 450 core
// The scene mesh of a spatial procedural world, seen from the camera (or its
// mirror image in the water reflection): each vertex placed and moved by its
// material, handed to the fragment stage with its surface values.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_vertex_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_mesh.glsl"

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec4 surfaceColor;   // rgb colour, w the colour parameter
layout(location = 3) out vec4 surfaceDetail;  // u, v, detail z, detail w
layout(location = 4) flat out vec2 materialValues;   // material, normal parameter
layout(location = 5) out float surfaceMotion;

void main()
{
    SpatialPlaced placed = spatialPlace(gl_VertexID, int(VRAMA_STYLE));
    worldPosition = placed.world;
    worldNormal = placed.normal;
    surfaceColor = placed.color;
    surfaceDetail = placed.detail;
    materialValues = vec2(placed.material, placed.normalW);
    surfaceMotion = placed.motion;
    gl_Position = spatialProject(placed.world);
}
