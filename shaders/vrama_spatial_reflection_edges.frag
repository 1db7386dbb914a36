#version 450 core
// The water's reflection as the water reads it: each texel read where the
// edge through it runs. The reflection is drawn at a third of the picture's
// width or less and without antialiasing, and the water magnifies the steps
// of its edges (a reflected petal's, a stem's) into stairs of their own.

#include "vrama_edge_line.glsl"

layout(binding = 16) uniform sampler2D reflectionTexture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
    // The edges are told by their light.
    vec2 at = edgeLineUV(reflectionTexture, ivec2(gl_FragCoord.xy), vec4(0.2126, 0.7152, 0.0722, 0.0));
    color = texture(reflectionTexture, at);
}
