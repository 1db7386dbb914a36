#version 450 core
// Brings the economy tier's reduced scene up to the target: each pixel reads
// it filtered where the pixel's centre falls on it, the 2 x 2 texels about
// it weighed by how near it lies to each. The scene covers the same view
// as the target at fewer texels, so a pixel's place on it is its place on
// the target; every pixel is written.

layout(binding = 16) uniform sampler2D sceneTexture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
    color = textureLod(sceneTexture, uv, 0.0);
}
