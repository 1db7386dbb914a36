#version 450 core
// Reads texel (0, 0) of an r32Uint texture at unit 0 and writes it as red / 255:
// an integer texture that GL calls incomplete reads as 0.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform usampler2D source;

void main()
{
    uint value = texelFetch(source, ivec2(0, 0), 0).r;
    color = vec4(float(value) / 255.0, 0.0, 0.0, 1.0);
}
