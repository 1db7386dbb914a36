#version 450 core
// The light of the transported volume, worked out once per texel for the march
// (vrama_spatial_volume.frag), which then reads one filtered texel a sample
// where it read the density and its gradient and lit them per pixel: rgb the
// light the texel gives off times its extinction, a its extinction (the
// medium's amount and the faint ambient body that lets the box read before the
// music fills it). Reads the density (texture 0) and its cached gradient
// (texture 1), writes image 2; the frame block at 0, the view block at 2;
// 4 x 4 x 4 groups.

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#include "vrama_spatial_records.glsl"
layout(std140, binding = 0) uniform SpatialFrame { vec4 frame[25]; };
layout(std140, binding = 2) uniform SpatialView { vec4 view[15]; };
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_volume.glsl"

layout(binding = 0) uniform sampler3D density;
layout(binding = 1) uniform sampler3D densityGradient;
layout(binding = 2, rgba16f) uniform writeonly image3D litVolume;

void main()
{
    ivec3 at = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(litVolume);
    if (any(greaterThanEqual(at, size))) return;
    vec3 uvw = (vec3(at) + 0.5) / vec3(size);
    vec4 medium = finiteSample(texelFetch(density, at, 0));
    // The gradient by place, so a gradient cache of another size still fits.
    vec3 gradient = finiteSample(textureLod(densityGradient, uvw, 0.0)).xyz;
    float body = 0.025 * smoothstep(1.0, 0.3, length(uvw * 2.0 - 1.0));
    float extinction = max(medium.a, 0.0) + body;
    vec3 emission = volumeEmission(medium, gradient, view[8].xyz, SP_SUN);
    imageStore(litVolume, at, vec4(emission * extinction, extinction));
}
