#version 450 core
// Test stand-in for the spatial volume pass.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(uv, 0.0, 0.1 + float(VRAMA_STYLE) * 0.001); }
