#version 450 core
// The volume march at a reduced size (the economy tier's), into a target of
// its own that vrama_spatial_volume_upsample.frag brings to the scene's size:
// each pixel marches the ray through the middle of the block of scene pixels
// it covers, stopped at that pixel's depth, and keeps the depth it was
// stopped at so the upsample can take, for each scene pixel, the marches
// that ended at its own depth. Every pixel is written, an empty march as
// nothing, so no stale depth is left for the upsample to match.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_fragment_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_volume.glsl"
#include "vrama_spatial_volume_march.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 devicePosition;
// Premultiplied: rgb the light, a its coverage.
layout(location = 0) out vec4 color;
// The scene's view distance the march stopped at.
layout(location = 1) out float stoppedAt;

void main()
{
    // The scene pixel under this pixel's middle, whatever the reduction.
    ivec2 size = textureSize(sceneDepth, 0);
    ivec2 pixel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    float viewZ = sceneViewDistance(pixel);
    vec4 marched = marchVolume(volumeRay(devicePosition), viewZ, gl_FragCoord.xy);
    color = any(isnan(marched)) || any(isinf(marched)) ? vec4(0.0) : marched;
    stoppedAt = viewZ;
}
