#version 450 core
// Test stand-in for the spatial sky: the style's constant colour.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(uv, float(VRAMA_STYLE) / 24.0, 1.0); }
