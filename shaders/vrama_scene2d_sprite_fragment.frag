#version 450 core
// A sprite's texture (premultiplied colour) faded by the alpha its node
// inherits down the tree.

layout(location = 0) in vec2 uv;
layout(location = 1) in float spriteAlpha;

layout(binding = 0) uniform sampler2D spriteTexture;

layout(location = 0) out vec4 color;

void main()
{
    color = texture(spriteTexture, uv) * spriteAlpha;
}
