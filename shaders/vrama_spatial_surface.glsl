// The scene mesh of a spatial procedural world, opaque or blended over: the
// body of the fragment functions that draw it (vrama_spatial_fragment, and
// vrama_spatial_water for the main view's water alone), each built with the
// light of the materials it draws (vrama_spatial_shading.glsl).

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
