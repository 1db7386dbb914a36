// The sun shadow map (texture 0 of the fragment stage). GL shares binding
// points between stages, so a vertex stage drawn after the map is bound reads
// it at the same binding.

layout(binding = 16) uniform sampler2D treeShadowMap;

// Where a world point falls in the shadow map: (u, v, depth before the
// clamp). The map's projection is orthographic, so this is linear in the
// point and a vertex stage's coordinate interpolates exactly to its pixels.
vec3 treeShadowCoord(vec3 world)
{
    vec3 d = world - tree.lanes[18].xyz;
    return vec3(dot(d, tree.lanes[15].xyz) / tree.lanes[15].w * 0.5 + 0.5,
                dot(d, tree.lanes[16].xyz) / tree.lanes[16].w * 0.5 + 0.5, dot(d, tree.lanes[17].xyz) / tree.lanes[17].w);
}

// 1 in sunlight, down to 0.35 in shadow. The four texels round the point are
// read unfiltered and their tests blended by the point's place between them:
// a soft edge for four fetches (filtered reads would cost four fetches each).
// Outside the map the four reads are clamped to its edge and their tests
// ignored.
float treeShadowOf(vec3 coord)
{
    vec2 uv = coord.xy;
    float depth = clamp(coord.z, -1.0, 1.0) * 0.5 + 0.5 - tree.lanes[18].w;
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
    bool outside = any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)));
    return outside ? 1.0 : mix(0.35, 1.0, shade);
}

float treeShadowAt(vec3 world) { return treeShadowOf(treeShadowCoord(world)); }
