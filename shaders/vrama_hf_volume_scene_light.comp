#version 450 core
// The luminous volume's light along the view for the globe's and the
// cinematic worlds' pixels, gathered once a frame from the volume the frame's
// transport has just written, on a grid over the screen (x, y) and the
// distance along each ray (z, from the eye out to hfSceneLightReach, as far
// as the pixels take the light). Slice k holds the light integrated from the
// eye to the middle of the slice, so a pixel reads the light up to its own
// surface with one filtered read (hfSceneLightAlong), where it summed two to
// six trilinear samples of the volume along its ray: a software rasteriser
// paid a third of those scenes for them. The light is low in frequency
// across the screen (a volume texel spans tens of pixels) and smooth along
// the ray, so the grid's interpolation stays within a little of the samples.
//
// One sample a slice, at the middle of the stretch it adds (the first slice
// half a stretch, sampled at its middle); a texel that holds no number reads
// as dark. Texture 0 the volume, image 1 the grid (four bytes a texel, which
// the pixels filter cheaply), uniforms 2; 8 x 8 groups over the grid's x and
// y, each thread marching one ray through every slice.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 2
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_volume.glsl"

layout(binding = 0) uniform sampler3D luminousVolume;
layout(binding = 1, r11f_g11f_b10f) uniform writeonly image3D sceneLight;

vec3 lightAt(vec3 eye, vec3 ray, float distance)
{
    return max(hfFinite(hfVolumeFiltered(luminousVolume, (eye + ray * distance) * 0.5 + 0.5)).rgb, vec3(0.0));
}

void main()
{
    ivec3 size = imageSize(sceneLight);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(texel, size.xy))) return;
    vec2 uv = (vec2(texel) + 0.5) / vec2(size.xy);
    vec3 eye = hfCameraPosition.xyz;
    vec3 ray = normalize(hfUnnormalisedRay(hfCamera(), uv));
    float slice = hfSceneLightReach / float(size.z);

    vec3 light = lightAt(eye, ray, 0.25 * slice) * (0.5 * slice);
    imageStore(sceneLight, ivec3(texel, 0), vec4(light, 0.0));
    for (int k = 1; k < size.z; ++k) {
        light += lightAt(eye, ray, float(k) * slice) * slice;
        imageStore(sceneLight, ivec3(texel, k), vec4(light, 0.0));
    }
}
