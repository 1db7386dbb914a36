#version 450 core
// The light the enhancement lays over an augmented world, gathered once a
// frame on a grid rather than once a pixel: on a software rasteriser each
// volume sample of a whole 1280 x 720 picture costs some 3 to 5 ms, and a
// storage-buffer read in a fragment shader is made lane by lane.
//
// Image 1 (rgba16f): at each texel, the smooth part of what the composite
// adds at the screen point over it (rgb; see enhancementSmoothLight): chiefly
// the march through the luminous volume (texture 0) along depth at the
// texel's volume point and the forces' glow. The composite reads it filtered. A
// grid of the volume's own width and height times an odd number keeps every
// voxel column on a texel, so the filtered read stays close to the march at
// each pixel; a grid of the picture's own size gives it exactly.
// Image 2 (rgba32f, the surface grid's size): each material cell's state
// (storage buffer 0, three vec4 per cell), softened over its neighbours, so
// the composite fetches it.
// Uniform block 1; compiled per scene style (VRAMA_STYLE). 8 x 8 groups over
// the larger of the two images; threads past an image's edge leave it alone.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_volume.glsl"
#include "vrama_hf_enhancement.glsl"

layout(binding = 0) uniform sampler3D luminousVolume;
layout(binding = 1, rgba16f) uniform writeonly image2D light;
layout(binding = 2, rgba32f) uniform writeonly image2D surface;
layout(std430, binding = 0) readonly buffer Material { vec4 cells[]; };

#include "vrama_hf_material_state.glsl"

void main()
{
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);

    ivec2 lightSize = imageSize(light);
    if (all(lessThan(texel, lightSize))) {
        vec2 xy = (vec2(texel) + 0.5) / vec2(lightSize);
        // The volume's y runs up the picture: the screen point is (x, 1 - y).
        vec2 p = vec2(xy.x, 1.0 - xy.y);
        int style = enhancementStyle();
        EnhancementDrive drive = enhancementDrive(style);
        vec3 added = enhancementSmoothLight(style, p, drive, marchVolume(luminousVolume, xy, drive.tint),
                                            forceGlow(p, drive.pulses));
        imageStore(light, texel, vec4(added, 1.0));
    }

    // The cells' state softened over their neighbours (1 2 1 on each axis):
    // read filtered between cells, a field whose cells are hot or crusted
    // outright drew every patch as a block of whole cells.
    ivec2 grid = imageSize(surface);
    if (all(lessThan(texel, grid))) {
        vec4 soft = vec4(0.0);
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                soft += float((2 - abs(i)) * (2 - abs(j))) * hfMaterialState(clamp(texel + ivec2(i, j), ivec2(0), grid - 1), grid);
        imageStore(surface, texel, soft * (1.0 / 16.0));
    }
}
