#version 450 core
// Lays a mesh target over the frame (blended source-alpha over by the
// pipeline) or copies a world snapshot under the reef and the jellies (no
// blending). Texel for texel, so a pixel no mesh covers keeps its value exactly.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

void main()
{
    ivec2 size = textureSize(source, 0);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), max(size - 1, ivec2(0)));
    color = texelFetch(source, texel, 0);
}
