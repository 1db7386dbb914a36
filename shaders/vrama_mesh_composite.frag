#version 450 core
// Lays a mesh target over the frame (blended source-alpha over by the
// pipeline) or copies the frame under the reef and the jellies (no
// blending). Texel for texel, so a pixel no mesh covers keeps its value
// exactly: the source is the size of the target, so the pixel's own
// position is its texel, with no interpolated coordinate to read.

layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

void main()
{
    color = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
}
