#version 450 core
// Copies texture unit 0 onto the target, scaled to fit, with the sampler bound
// at unit 0 (or the texture's own linear filtering when none is bound).

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

void main()
{
    color = texture(source, uv);
}
