// The temporal resolve that follows the scene geometry: the history is read
// where the pixel's surface was (its screen motion), reactive pixels and
// those whose depth there differs (disoccluded) keep none of it, and the
// geometry itself is resolved into the three textures the output reads:
// depth, screen motion and the reactive mask. The scene carries its depth in
// alpha (the particles leave it alone), so the history's alpha is the
// previous geometry's depth, filtered alike: one read for both. The geometry
// is handed on at the size the resolve draws at, the scene's: the output
// resamples it to its own. Included after vrama_hf_temporal_resolve.glsl.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out float depth;
layout(location = 2) out vec2 motion;
layout(location = 3) out float reactiveMask;

void main()
{
    ivec2 size = textureSize(geometryTexture, 0);
    vec4 current = texelFetch(geometryTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0);
    vec4 history = textureLod(historyTexture, clamp(uv - current.yz, vec2(0.0), vec2(1.0)), 0.0);
    float disoccluded = smoothstep(0.02, 0.1, abs(current.x - history.a));
    float reactive = clamp(max(current.w, disoccluded), 0.0, 1.0);
    color = vec4(hfResolve(uv, history.rgb, reactive), 1.0);
    // Geometry that is not a number is handed on as far, still and reactive.
    vec4 geometry = vec4(current.x, current.yz, reactive);
    if (any(isnan(geometry)) || any(isinf(geometry))) geometry = vec4(1.0, 0.0, 0.0, 1.0);
    depth = geometry.x;
    motion = geometry.yz;
    reactiveMask = geometry.w;
}
