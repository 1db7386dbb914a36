// The scene mesh of a spatial procedural world, seen from the camera (or its
// mirror image in the water reflection): each vertex placed and moved by its
// material, handed to the fragment stage with its surface values and the
// frame's values every pixel shares (vrama_spatial_surface_frame.glsl). A vertex
// function that defines SPATIAL_LIT_VERTICES first also hands on the
// surface's light and fog (vrama_spatial_surface_light.glsl), for a fragment
// stage built to take them; one that defines SPATIAL_VERTEX_SUNLIGHT hands
// on how much of the sun reaches the vertex, read from the sun's shadow map
// (bound to the vertex stage at 4).

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_vertex_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_mesh.glsl"
#define SPATIAL_FRAME_OUT
#include "vrama_spatial_surface_frame.glsl"
#ifdef SPATIAL_LIT_VERTICES
#include "vrama_spatial_surface_light.glsl"
#endif
#ifdef SPATIAL_VERTEX_SUNLIGHT
#include "vrama_spatial_sunlight.glsl"
layout(binding = 4) uniform sampler2D vertexShadowMap;
layout(location = 20) out float vertexSunlight;
#endif

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec4 surfaceColor;   // rgb colour, w the colour parameter
layout(location = 3) out vec4 surfaceDetail;  // u, v, detail z, detail w
layout(location = 4) flat out vec2 materialValues;   // material, normal parameter
layout(location = 5) out float surfaceMotion;
#ifdef SPATIAL_LIT_VERTICES
layout(location = 6) out vec4 vertexLight;   // lit colour, fog
#endif

void main()
{
    spatialSurfaceFrameOut();
    SpatialPlaced placed = spatialPlace(int(VRAMA_STYLE));
    worldPosition = placed.world;
    worldNormal = placed.normal;
    surfaceColor = placed.color;
    surfaceDetail = placed.detail;
    materialValues = vec2(placed.material, placed.normalW);
    surfaceMotion = placed.motion;
    gl_Position = spatialProject(placed.world);
#ifdef SPATIAL_VERTEX_SUNLIGHT
    vec3 towardsEye = normalize(sfEye.xyz - placed.world);
    vec3 facing = normalize(placed.normal);
    vertexSunlight = spatialSunlight(vertexShadowMap, placed.world, dot(facing, towardsEye) < 0.0 ? -facing : facing);
#endif
#ifdef SPATIAL_LIT_VERTICES
    vertexLight = vec4(0.0);
    if (!spatialLitSheets(int(VRAMA_STYLE))) return;
    // In full light, as the layers are drawn without the shadow map.
    vec3 toEye = normalize(sfEye.xyz - placed.world);
    vec3 n = dot(placed.normal, toEye) < 0.0 ? -placed.normal : placed.normal;
    vec3 base = max(placed.color.rgb, vec3(0.0));
    vertexLight = vec4(spatialSurfaceLight(n, toEye, base, placed.color.w, 1.0), spatialFog(placed.world));
#endif
}
