// Resolves the weighted transparency layers over the scene: the weighted
// average colour, covering 1 − revealage of what lies behind. The layers are
// at the scene's size (vrama_spatial_transparency_resolve), or, where the
// function defines SPATIAL_REDUCED_LAYERS first, at half its size on each
// axis and filtered up (vrama_spatial_transparency_reduced_resolve).

layout(binding = 16) uniform sampler2D accumulationTexture;
layout(binding = 17) uniform sampler2D revealageTexture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
#ifdef SPATIAL_REDUCED_LAYERS
    // Reduced texel i covers scene pixels 2i and 2i + 1: the scene pixel's
    // centre lies at half its coordinate there. A plain bilinear filter: the
    // layers are soft sheets of water, petals and light.
    vec2 at = gl_FragCoord.xy * 0.5 / vec2(textureSize(revealageTexture, 0));
    vec4 sum = textureLod(accumulationTexture, at, 0.0);
    float revealed = textureLod(revealageTexture, at, 0.0).r;
#else
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = texelFetch(accumulationTexture, p, 0);
    float revealed = texelFetch(revealageTexture, p, 0).r;
#endif
    if (any(isnan(sum)) || any(isinf(sum)) || isnan(revealed)) discard;
    float coverage = clamp(1.0 - revealed, 0.0, 1.0);
    if (coverage < 1e-4) discard;
    color = vec4(sum.rgb / max(sum.a, 1e-4), coverage);
}
