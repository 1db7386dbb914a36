#version 450 core
// Fills an rgba16Float image with one colour: the reset of simulation fields and
// feedback buffers. Dispatched in whole 16 x 16 groups, so threads past the
// image's edge return without writing.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform writeonly image2D target;

layout(std140, binding = 0) uniform FillParameters {
    vec4 fillColor;
};

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(position, imageSize(target)))) return;
    imageStore(target, position, fillColor);
}
