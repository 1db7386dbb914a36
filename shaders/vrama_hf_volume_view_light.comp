#version 450 core
// The luminous volume's light in the fabric worlds' sky, worked out once per
// texel of a screen grid of at most 90 rows (an eighth of 1280 x 720) from
// the volume the frame's transport has just written, for the sky's pixels
// (vrama_hf_aurora_background.frag) to read filtered: a software rasteriser
// pays 5 to 10 ms of a 1280 x 720 frame for each trilinear volume sample its
// pixels take. The sky samples the volume at fixed distances along the ray,
// 2 to 3.5 units out, so its light depends on the ray alone, and a volume
// texel spans 16 or more pixels there, the light trilinear within it: the
// grid's filtered read stays within a little of the pixel's own samples.
//
// At each texel, rgb is the volume's light through the ray at the texel's
// centre: four samples (two, each counting double, at a low atmosphere
// detail), weighed as the sky weighs them. Texture 0 the volume, image 1 the
// grid, uniforms 2; 8 x 8 groups over the grid.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 2
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_volume.glsl"

layout(binding = 0) uniform sampler3D luminousVolume;
layout(binding = 1, rgba16f) uniform writeonly image2D viewLight;

void main()
{
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(viewLight);
    if (any(greaterThanEqual(texel, size))) return;
    vec2 uv = (vec2(texel) + 0.5) / vec2(size);
    vec3 eye = hfCameraPosition.xyz;
    vec3 ray = normalize(hfUnnormalisedRay(hfCamera(), uv));

    vec3 light = vec3(0.0);
    int samples = hfView.z < 12.0 ? 2 : 4;
    for (int k = 0; k < samples; ++k) {
        vec3 p = eye + ray * (2.0 + 1.5 * (float(k) + 0.5) / float(samples));
        light += hfFinite(hfVolumeFiltered(luminousVolume, p * 0.5 + 0.5)).rgb * (0.88 / float(samples));
    }
    imageStore(viewLight, texel, vec4(light, 1.0));
}
