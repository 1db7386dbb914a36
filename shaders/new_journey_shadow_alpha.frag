#version 450 core
// Leaves and cut-outs cast no shadow where their texture is clear.

layout(location = 0) in vec2 uv;
layout(std140, binding = 16) uniform JourneyShadowDraw { vec4 shadowDraw; };   // x: the range is textured
layout(binding = 16) uniform sampler2D materialColour;

void main()
{
    if (shadowDraw.x > 0.5 && texture(materialColour, uv).a < 0.5) discard;
}
