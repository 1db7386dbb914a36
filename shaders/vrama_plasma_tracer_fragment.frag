#version 450 core
// A tracer streak: bright at its head, fading along its tail and across its
// width; added over the plasma rivers.

layout(location = 0) in vec2 across;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 color;

void main()
{
    float profile = exp(-across.y * across.y * 4.0) * (0.2 + 0.8 * across.x * across.x);
    color = vec4(tint.rgb * 1.6, clamp(tint.a * profile, 0.0, 1.0));
}
