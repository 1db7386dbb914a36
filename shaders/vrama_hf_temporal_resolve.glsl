// The cinematic temporal resolve: this frame's scene blended with the
// history by lane 10 y (only while the history is valid), the history first
// clamped to the scene's neighbourhood so moving light does not smear,
// then sharpened by lane 10 z against the neighbourhood mean and graded
// with a soft shoulder so bright flares keep their colour.
//
// Textures 0 scene, 1 history, 2 geometry (or the scene), 3 the history
// again (the previous depth is read from the history's alpha); uniforms 0.
//
// At the economy tier the scene, its history and its geometry may be drawn
// at a reduced size: the resolve then runs at that size, into a texture of
// it, and vrama_hf_temporal_resolve_upsample.frag brings the result up to
// the target.

#define VRAMA_HF_UNIFORMS_BINDING 0
#include "vrama_hf_uniforms.glsl"

layout(binding = 0) uniform sampler2D sceneTexture;
layout(binding = 1) uniform sampler2D historyTexture;
layout(binding = 2) uniform sampler2D geometryTexture;
layout(binding = 3) uniform sampler2D previousGeometryTexture;

vec3 finiteColour(vec3 v) { return any(isnan(v)) || any(isinf(v)) ? vec3(0.0) : v; }

// +1 when this fragment is the first of the two its fine derivative along one
// axis spans, -1 when it is the second. parity is fract(window coordinate /
// 2) on that axis (0.25 on even pixels, 0.75 on odd) and parityStep its fine
// derivative: +0.5 or -0.5 between the two, and the sign of that step
// against the fragment's own parity says which one it is, whatever way the
// pairs are aligned or the rows run.
float hfPairSide(float parity, float parityStep)
{
    return parityStep * (0.5 - parity) > 0.0 ? 1.0 : -1.0;
}

// The scene texel under uv (the scene, the history and the geometry are the size of what the resolve draws).
ivec2 hfTexel(vec2 uv)
{
    ivec2 size = textureSize(sceneTexture, 0);
    return clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
}

// The sharpened texel graded with a soft shoulder, lifted by its
// neighbourhood's spread: `kept` is what it keeps of the history, none where
// no history is kept (the economy's resolve).
vec3 hfGrade(vec3 kept, vec3 low, vec3 high)
{
    vec3 rgb = kept + (high - low) * hfGlowResolve.w * 0.1;
    // A texel that is not a number spoils only its own neighbourhood, and shows black.
    return finiteColour(rgb / (1.0 + 0.15 * max(max(rgb.r, rgb.g), rgb.b)));
}

vec3 hfSharpened(vec3 centre, vec3 mean) { return max(centre + (centre - mean) * hfGlowResolve.z, vec3(0.0)); }

// The resolve of a pixel whose scene reads `centre`, within `low` to `high`
// about it with their `mean`; history is the previous scene where this
// pixel's surface was.
vec3 hfResolveAround(vec3 centre, vec3 low, vec3 high, vec3 mean, vec3 history, float reactive)
{
    float keep = hfView.w > 0.5 ? clamp(hfGlowResolve.y, 0.0, 0.95) * (1.0 - reactive) : 0.0;
    return hfGrade(mix(hfSharpened(centre, mean), clamp(history, low, high), keep), low, high);
}

// The scene texel under the pixel and the bounds and mean of its cross.
void hfNeighbourhood(vec2 uv, out vec3 centre, out vec3 low, out vec3 high, out vec3 mean)
{
    // The neighbourhood is the pixel and its four edge neighbours. Fragments
    // are shaded in 2 x 2 blocks whose fine derivatives give each fragment
    // the value of its partner across x and across y, so only the
    // neighbour on the far side of each axis is read: three reads of the
    // scene where five were, each of which a software rasteriser pays in
    // full over every pixel. The corners would add four reads and change
    // the clamp and the sharpening little.
    ivec2 last = textureSize(sceneTexture, 0) - 1;
    ivec2 at = hfTexel(uv);
    vec2 parity = fract(gl_FragCoord.xy * 0.5);
    vec2 side = vec2(hfPairSide(parity.x, dFdxFine(parity.x)), hfPairSide(parity.y, dFdyFine(parity.y)));
    // The texel step towards the partner: the scene is the size the resolve
    // draws at, so one fragment is one texel, whichever way uv runs.
    ivec2 towards = ivec2(sign(side * vec2(dFdxFine(uv.x), dFdyFine(uv.y))));
    centre = texelFetch(sceneTexture, at, 0).rgb;
    vec3 partnerX = centre + side.x * dFdxFine(centre);
    vec3 partnerY = centre + side.y * dFdyFine(centre);
    vec3 farX = texelFetch(sceneTexture, ivec2(clamp(at.x - towards.x, 0, last.x), at.y), 0).rgb;
    vec3 farY = texelFetch(sceneTexture, ivec2(at.x, clamp(at.y - towards.y, 0, last.y)), 0).rgb;
    low = min(min(min(centre, partnerX), min(farX, partnerY)), farY);
    high = max(max(max(centre, partnerX), max(farX, partnerY)), farY);
    mean = (centre + partnerX + farX + partnerY + farY) * 0.2;
}

vec3 hfResolve(vec2 uv, vec3 history, float reactive)
{
    vec3 centre, low, high, mean;
    hfNeighbourhood(uv, centre, low, high, mean);
    return hfResolveAround(centre, low, high, mean, history, reactive);
}

// The resolve of a tier that keeps no history: the scene about the pixel alone.
vec3 hfResolveWithoutHistory(vec2 uv)
{
    vec3 centre, low, high, mean;
    hfNeighbourhood(uv, centre, low, high, mean);
    return hfGrade(hfSharpened(centre, mean), low, high);
}
