#version 450 core
// The scene mesh of a spatial procedural world, opaque or blended over.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_fragment_blocks.glsl"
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
