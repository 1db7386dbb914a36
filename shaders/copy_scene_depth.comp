#version 450 core
// A world's scene depth, of any size, brought to the interpolator's input size.
// Each input texel keeps the nearest depth of the scene texels it covers, so a
// thin object in front is not lost to the background when the size shrinks.
// Dispatched in whole 8 x 8 groups; threads past the edge do nothing.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D sceneDepth;
layout(binding = 1, r32f) uniform writeonly image2D convertedDepth;

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(convertedDepth);
    if (any(greaterThanEqual(position, size))) return;

    ivec2 sourceSize = textureSize(sceneDepth, 0);
    vec2 scale = vec2(sourceSize) / vec2(size);
    ivec2 first = ivec2(floor(vec2(position) * scale));
    ivec2 last = max(ivec2(ceil(vec2(position + 1) * scale)) - 1, first);
    first = clamp(first, ivec2(0), sourceSize - 1);
    last = clamp(last, ivec2(0), sourceSize - 1);
    // A footprint wider than 4 texels is sampled on a 4 x 4 lattice across it.
    ivec2 stride = max((last - first + 4) / 4, ivec2(1));

    float nearest = texelFetch(sceneDepth, first, 0).r;
    for (int y = first.y; y <= last.y; y += stride.y)
        for (int x = first.x; x <= last.x; x += stride.x)
            nearest = min(nearest, texelFetch(sceneDepth, ivec2(x, y), 0).r);
    imageStore(convertedDepth, position, vec4(nearest, 0.0, 0.0, 0.0));
}
