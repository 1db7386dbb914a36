#version 450 core
// Red from the vertex stage's slot 0, green from the fragment stage's slot 0 and
// blue from the fragment stage's texture 0 (bindings 16 = fragment slot 0).

layout(location = 0) in vec4 vertexValue;
layout(location = 0) out vec4 color;

layout(std140, binding = 16) uniform FragmentSlot0 {
    vec4 fragmentSlot;
};
layout(binding = 16) uniform sampler2D fragmentTexture;

void main()
{
    color = vec4(vertexValue.r, fragmentSlot.g, texelFetch(fragmentTexture, ivec2(0, 0), 0).b, 1.0);
}
