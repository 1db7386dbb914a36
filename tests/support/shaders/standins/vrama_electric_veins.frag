#version 450 core
// Test stand-in: a fragment stage that compiles and writes its coordinates.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = vec4(uv, 0.0, 1.0); }
