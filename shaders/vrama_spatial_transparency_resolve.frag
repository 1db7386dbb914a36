#version 450 core
// Resolves the weighted transparency layers over the scene: the weighted
// average colour, covering 1 − revealage of what lies behind.

layout(binding = 16) uniform sampler2D accumulationTexture;
layout(binding = 17) uniform sampler2D revealageTexture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = texelFetch(accumulationTexture, p, 0);
    float revealed = texelFetch(revealageTexture, p, 0).r;
    if (any(isnan(sum)) || any(isinf(sum)) || isnan(revealed)) discard;
    float coverage = clamp(1.0 - revealed, 0.0, 1.0);
    if (coverage < 1e-4) discard;
    color = vec4(sum.rgb / max(sum.a, 1e-4), coverage);
}
