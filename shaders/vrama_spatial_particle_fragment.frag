#version 450 core
// A soft round particle, added onto the scene.

layout(location = 0) in vec2 quad;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 color;

void main()
{
    float r = dot(quad, quad);
    if (r > 1.0) discard;
    float falloff = exp(-3.0 * r);
    vec3 c = tint.rgb * falloff;
    color = vec4(any(isnan(c)) ? vec3(0.0) : max(c, vec3(0.0)), 0.0);
}
