#version 450 core
// The 2-D scene layer's sprites: scene coordinates (origin bottom-left, y up)
// mapped into the viewport, the texture coordinate and the inherited alpha
// handed on.

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 textureCoordinate;
layout(location = 2) in float alpha;

layout(std140, binding = 0) uniform Scene2DTransform {
    vec4 sceneToClip;   // xy scale, zw offset
};

layout(location = 0) out vec2 uv;
layout(location = 1) out float spriteAlpha;

void main()
{
    uv = textureCoordinate;
    spriteAlpha = alpha;
    gl_Position = vec4(position * sceneToClip.xy + sceneToClip.zw, 0.0, 1.0);
}
