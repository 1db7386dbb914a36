#version 450 core
// Does not compile: the failure path of pipeline creation.
layout(location = 0) out vec4 color;
void main() { color = undefinedValue; }
