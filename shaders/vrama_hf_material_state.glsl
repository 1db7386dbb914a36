// Each material cell's state (the first of its three vec4: heat, crust,
// height, glow), for the kernels that copy it into an rgba32f image of the
// surface grid's size so fragment stages fetch it from a texture: a
// storage-buffer read in a fragment shader is made lane by lane on a
// software rasteriser, over every pixel that makes it. A value that is not a
// number reads as empty. Needs the cell buffer `cells` (three vec4 per cell)
// and hfFinite (vrama_hf_volume.glsl) first.

vec4 hfMaterialState(ivec2 texel, ivec2 grid)
{
    uint index = (uint(texel.y) * uint(grid.x) + uint(texel.x)) * 3u;
    return index + 2u < uint(cells.length()) ? hfFinite(cells[index]) : vec4(0.0);
}
