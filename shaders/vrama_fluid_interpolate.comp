#version 450 core
// Blends two fields by a fraction (0 the first, 1 the second): the frames
// between fixed solver steps, and the restore of a field handed over by
// another renderer. Both inputs are read by normalised coordinates, so a field
// from another grid size is rescaled to this one rather than cropped.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D previousField;
layout(binding = 1) uniform sampler2D currentField;
layout(binding = 2, rgba16f) uniform writeonly image2D blended;

layout(std140, binding = 0) uniform Blend { float fraction; };

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(blended);
    if (flowOutside(position, size)) return;

    vec2 uv = (vec2(position) + 0.5) / vec2(size);
    float f = clamp(fraction, 0.0, 1.0);
    imageStore(blended, position, mix(texture(previousField, uv), texture(currentField, uv), f));
}
