// The material field's cell under a point of the unit square, for the scenes
// of the material worlds: fetched from the state texture (texture 4, the
// surface grid's size) the material passes copy the field into, since a
// storage-buffer read here would be made lane by lane over every pixel.

layout(binding = 4) uniform sampler2D materialState;

vec4 materialCell(vec2 unit)
{
    ivec2 grid = max(textureSize(materialState, 0), ivec2(1));
    ivec2 cell = ivec2(clamp(unit, vec2(0.0), vec2(0.9999)) * vec2(grid));
    return texelFetch(materialState, cell, 0);
}
