#version 450 core
// The luminous volume's light as the globe's and the cinematic worlds' pixels
// read it, copied once per texel from the volume the frame's transport has
// just written: its colour, a texel that holds no number read as dark, in a
// format of four bytes a texel, which a software rasteriser filters at a
// fraction of the cost of the volume's eight. Texture 0 the volume, image 1
// the copy; 4 x 4 x 4 groups.

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#include "vrama_hf_volume.glsl"

layout(binding = 0) uniform sampler3D luminousVolume;
layout(binding = 1, r11f_g11f_b10f) uniform writeonly image3D sceneLight;

void main()
{
    ivec3 voxel = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(voxel, imageSize(sceneLight)))) return;
    imageStore(sceneLight, voxel, vec4(max(hfFinite(texelFetch(luminousVolume, voxel, 0)).rgb, vec3(0.0)), 0.0));
}
