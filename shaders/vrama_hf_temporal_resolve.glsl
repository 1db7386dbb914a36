// The cinematic temporal resolve: this frame's scene blended with the
// history by lane 10 y (only while the history is valid), the history first
// clamped to the scene's 3 x 3 neighbourhood so moving light does not smear,
// then sharpened by lane 10 z against the neighbourhood mean and graded
// with a soft shoulder so bright flares keep their colour.
//
// Textures 0 scene, 1 history, 2 geometry (or the scene), 3 previous
// geometry (or the history); uniforms 0.

#define VRAMA_HF_UNIFORMS_BINDING 0
#include "vrama_hf_uniforms.glsl"

layout(binding = 0) uniform sampler2D sceneTexture;
layout(binding = 1) uniform sampler2D historyTexture;
layout(binding = 2) uniform sampler2D geometryTexture;
layout(binding = 3) uniform sampler2D previousGeometryTexture;

vec3 finiteColour(vec3 v) { return any(isnan(v)) || any(isinf(v)) ? vec3(0.0) : v; }

vec3 hfResolve(vec2 uv, vec2 motion, float reactive)
{
    ivec2 size = textureSize(sceneTexture, 0);
    ivec2 at = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    vec3 centre = finiteColour(texelFetch(sceneTexture, at, 0).rgb);
    vec3 low = centre, high = centre, sum = vec3(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec3 c = finiteColour(texelFetch(sceneTexture, clamp(at + ivec2(x, y), ivec2(0), size - 1), 0).rgb);
            low = min(low, c);
            high = max(high, c);
            sum += c;
        }
    vec3 mean = sum / 9.0;
    vec3 sharpened = max(centre + (centre - mean) * hfGlowResolve.z, vec3(0.0));
    float keep = hfView.w > 0.5 ? clamp(hfGlowResolve.y, 0.0, 0.95) * (1.0 - reactive) : 0.0;
    vec3 history = finiteColour(texture(historyTexture, clamp(uv - motion, vec2(0.0), vec2(1.0))).rgb);
    vec3 rgb = mix(sharpened, clamp(history, low, high), keep);
    rgb += (high - low) * hfGlowResolve.w * 0.1;
    return rgb / (1.0 + 0.15 * max(max(rgb.r, rgb.g), rgb.b));
}
