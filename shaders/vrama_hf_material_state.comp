#version 450 core
// Copies the current material field's cell states into the texture the
// world's scene reads (see vrama_hf_material_state.glsl). Storage buffer 0
// the field, image 1 the state texture; 8 x 8 groups over the surface grid.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_hf_volume.glsl"

layout(std430, binding = 0) readonly buffer Material { vec4 cells[]; };
layout(binding = 1, rgba32f) uniform writeonly image2D state;

#include "vrama_hf_material_state.glsl"

void main()
{
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 grid = imageSize(state);
    if (all(lessThan(texel, grid))) imageStore(state, texel, hfMaterialState(texel, grid));
}
