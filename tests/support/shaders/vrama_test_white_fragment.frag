#version 450 core
// Opaque white wherever anything is drawn.

layout(location = 0) out vec4 color;

void main()
{
    color = vec4(1.0);
}
