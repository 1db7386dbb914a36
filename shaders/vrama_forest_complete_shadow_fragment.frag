#version 450 core
// The complete forest's shadows: leaf cards cast only where their texture is
// opaque, so sunlight comes through the gaps between the leaves.

layout(binding = 20) uniform sampler2D partTexture;
layout(std140, binding = 18) uniform TreeCompleteShadowInstance { vec4 partInstance; };

layout(location = 2) in vec2 coordinate;

void main()
{
    if (partInstance.x > 0.5 && texture(partTexture, coordinate).a < 0.5) discard;
}
