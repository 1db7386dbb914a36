#version 450 core
// The scene mesh of a spatial procedural world, opaque or blended over.

#define SPATIAL_FRAGMENT
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_shading.glsl"

layout(location = 0) out vec4 color;

void main()
{
    clipToWaterSide();
    float alpha;
    vec4 shaded = shadeSurface(int(VRAMA_STYLE), alpha);
    color = vec4(shaded.rgb, alpha);
}
