#version 450 core
// Test stand-in for the material field step: carries the field over.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
layout(binding = 0) uniform sampler2D previousField;
layout(binding = 1, rgba16f) uniform writeonly image2D nextField;
void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(position, imageSize(nextField)))) return;
    imageStore(nextField, position, texelFetch(previousField, position, 0));
}
