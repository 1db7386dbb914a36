#version 450 core
// Test stand-in for the spatial particle fragment.
layout(location = 0) in vec4 tint;
layout(location = 0) out vec4 color;
void main() { color = tint; }
