#version 450 core
// The march through the hybrid medium's transported density volume at the
// target's full size, blended over the scene: a nebula (Velvet Nebula), mist
// (Chromatic Mist), ink in dark liquid (Luminous Ink) or a supernova's shells
// (Supernova Choir). Short marches at low atmosphere detail, longer at full.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_fragment_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_volume.glsl"
#include "vrama_spatial_volume_march.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 devicePosition;
layout(location = 0) out vec4 color;

void main()
{
    vec3 dir = volumeRay(devicePosition);
    vec4 marched = marchVolume(dir, sceneViewDistance(ivec2(gl_FragCoord.xy)), gl_FragCoord.xy);
    if (marched.a < 1e-4) discard;
    color = vec4(marched.rgb / marched.a, marched.a);
}
