// The cinematic temporal resolve: this frame's scene blended with the
// history by lane 10 y (only while the history is valid), the history first
// clamped to the scene's neighbourhood so moving light does not smear,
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
    // The neighbourhood is the pixel and its four edge neighbours: the
    // corners would add four reads for every pixel, which a software
    // rasteriser pays in full, and change the clamp and the sharpening little.
    ivec2 size = textureSize(sceneTexture, 0);
    ivec2 last = size - 1;
    ivec2 at = clamp(ivec2(uv * vec2(size)), ivec2(0), last);
    vec3 centre = texelFetch(sceneTexture, at, 0).rgb;
    vec3 left = texelFetch(sceneTexture, ivec2(max(at.x - 1, 0), at.y), 0).rgb;
    vec3 right = texelFetch(sceneTexture, ivec2(min(at.x + 1, last.x), at.y), 0).rgb;
    vec3 up = texelFetch(sceneTexture, ivec2(at.x, max(at.y - 1, 0)), 0).rgb;
    vec3 down = texelFetch(sceneTexture, ivec2(at.x, min(at.y + 1, last.y)), 0).rgb;
    vec3 low = min(min(min(centre, left), min(right, up)), down);
    vec3 high = max(max(max(centre, left), max(right, up)), down);
    vec3 mean = (centre + left + right + up + down) * 0.2;
    vec3 sharpened = max(centre + (centre - mean) * hfGlowResolve.z, vec3(0.0));
    float keep = hfView.w > 0.5 ? clamp(hfGlowResolve.y, 0.0, 0.95) * (1.0 - reactive) : 0.0;
    vec3 history = textureLod(historyTexture, clamp(uv - motion, vec2(0.0), vec2(1.0)), 0.0).rgb;
    vec3 rgb = mix(sharpened, clamp(history, low, high), keep);
    rgb += (high - low) * hfGlowResolve.w * 0.1;
    // A texel that is not a number spoils only its own neighbourhood, and shows black.
    return finiteColour(rgb / (1.0 + 0.15 * max(max(rgb.r, rgb.g), rgb.b)));
}
