#version 450 core
// Writes each pixel's own coordinates so a read-back can check every pixel:
// red = column, green = row (both / 255), blue = the uniform's value.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(std140, binding = 1) uniform Gradient {
    vec4 tint;
};

void main()
{
    vec2 pixel = floor(gl_FragCoord.xy);
    color = vec4(pixel.x / 255.0, pixel.y / 255.0, tint.b, 1.0);
}
