#version 450 core
// Test stand-in: a vertex stage that compiles and places every vertex at the centre.
layout(location = 0) out vec2 uv;
void main()
{
    uv = vec2(0.5);
    gl_Position = vec4(0.0, 0.0, 0.5, 1.0);
}
