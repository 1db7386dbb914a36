#version 450 core
// Test stand-in for the transparency resolve.
layout(binding = 0) uniform sampler2D accumulation;
layout(binding = 1) uniform sampler2D revealage;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main()
{
    vec4 sum = texture(accumulation, uv);
    color = vec4(sum.rgb / max(sum.a, 1e-4), 1.0 - texture(revealage, uv).r);
}
