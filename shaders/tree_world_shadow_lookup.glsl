// The sun shadow map seen from a fragment stage (texture 0 of the stage).

layout(binding = 16) uniform sampler2D treeShadowMap;

// 1 in sunlight, down to 0.35 in shadow. The four texels round the point are
// read unfiltered and their tests blended by the point's place between them:
// a soft edge for four fetches (filtered reads would cost four fetches each).
float treeShadowAt(vec3 world)
{
    vec4 p = treeShadowProject(world);
    vec2 uv = p.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float depth = p.z * 0.5 + 0.5 - tree.lanes[18].w;
    ivec2 size = textureSize(treeShadowMap, 0);
    vec2 texel = uv * vec2(size) - 0.5;
    ivec2 base = ivec2(floor(texel));
    vec2 f = texel - vec2(base);
    ivec2 top = size - 1;
    vec4 lit = vec4(depth <= texelFetch(treeShadowMap, clamp(base, ivec2(0), top), 0).r,
                    depth <= texelFetch(treeShadowMap, clamp(base + ivec2(1, 0), ivec2(0), top), 0).r,
                    depth <= texelFetch(treeShadowMap, clamp(base + ivec2(0, 1), ivec2(0), top), 0).r,
                    depth <= texelFetch(treeShadowMap, clamp(base + ivec2(1, 1), ivec2(0), top), 0).r);
    float shade = mix(mix(lit.x, lit.y, f.x), mix(lit.z, lit.w, f.x), f.y);
    return mix(0.35, 1.0, shade);
}
