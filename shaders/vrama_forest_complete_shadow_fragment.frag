#version 450 core
// The complete forest's shadows: leaf cards cast only where their texture is
// opaque, so sunlight comes through the gaps between the leaves.

layout(binding = 20) uniform sampler2D partTexture;

layout(location = 2) in vec2 coordinate;
layout(location = 7) flat in float leafCut;

void main()
{
    if (texture(partTexture, coordinate).a < leafCut) discard;
}
