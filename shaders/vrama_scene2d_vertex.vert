#version 450 core
// The 2-D scene layer's vertices: scene coordinates (origin bottom-left, y up)
// mapped into the viewport at their piece's depth, with the pixel edge
// distance, the piece kind and the premultiplied colour handed to the
// fragment stage.

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 edgeAndKind;   // x: edge distance in pixels, y: kind (see the fragment stage)
layout(location = 2) in vec4 color;
layout(location = 3) in float depth;        // nearer for every later piece

layout(std140, binding = 0) uniform Scene2DTransform {
    vec4 sceneToClip;   // xy scale, zw offset
};

layout(location = 0) out float edge;
layout(location = 1) flat out float kind;
layout(location = 2) out vec4 pieceColor;

void main()
{
    edge = edgeAndKind.x;
    kind = edgeAndKind.y;
    pieceColor = color;
    gl_Position = vec4(position * sceneToClip.xy + sceneToClip.zw, depth, 1.0);
}
