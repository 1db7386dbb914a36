#version 450 core
// A tracer streak: bright at its head, fading along its tail and across its
// width; added over the plasma rivers.

layout(location = 0) in vec2 across;
layout(location = 1) in vec2 charge;   // brightness, hue
layout(location = 0) out vec4 color;

void main()
{
    float profile = exp(-across.y * across.y * 4.0) * (0.2 + 0.8 * across.x * across.x);
    vec3 hue = mix(vec3(0.35, 0.55, 1.0), vec3(0.95, 0.5, 1.0), charge.y);
    color = vec4(hue * 1.6, clamp(charge.x * profile, 0.0, 1.0));
}
