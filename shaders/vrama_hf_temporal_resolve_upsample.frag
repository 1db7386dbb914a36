#version 450 core
// The economy's last step. Its scene is drawn at a reduced size and resolved
// at that size (vrama_hf_temporal_resolve.frag or _geometry.frag, into a
// texture of the scene's size), so the clamp, the sharpening and the grade
// are paid once a scene texel; this brings the resolved picture up to the
// target with one filtered read a pixel, where resolving at the target's size
// read the four scene texels about every pixel.

layout(binding = 0) uniform sampler2D resolvedTexture;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() { color = vec4(textureLod(resolvedTexture, uv, 0.0).rgb, 1.0); }
