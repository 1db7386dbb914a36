#version 450 core
// Test stand-in for the spatial scene fragment.
layout(location = 0) in vec4 tint;
layout(location = 0) out vec4 color;
void main() { color = vec4(tint.rgb, 1.0 - float(VRAMA_STYLE) * 0.0); }
