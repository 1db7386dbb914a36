// The sun shadow map (texture 0 of the fragment stage).
// Reads the fragment stage's bindings on purpose: GL shares binding points
// between stages, so a vertex stage drawn after the map is bound reads it at
// the same binding.

layout(binding = 16) uniform sampler2D treeShadowMap;

// Where a world point falls in the shadow map: (u, v, the depth it is
// tested with: the map's depth less the bias, before the clamp to the map's
// range). The map's projection is orthographic, so this is linear in the
// point and a vertex stage's coordinate interpolates exactly to its pixels;
// the bias comes in here, so the lookup reads nothing of the frame block
// (llvmpipe pays for every such read at every pixel).
vec3 treeShadowCoord(vec3 world)
{
    vec3 p = treeShadowSpace(world);
    return vec3(p.xy * 0.5 + 0.5, p.z * 0.5 + 0.5 - tree.lanes[18].w);
}

// 1 in sunlight, down to 0.35 in shadow. The four texels round the point
// come in one gather (clamped to the map's edge) and their tests are blended
// by the point's place between them: a soft edge for one read. Outside the
// map there is no shadow.
float treeShadowOf(vec3 coord)
{
    vec2 uv = coord.xy;
    float depth = clamp(coord.z, 0.0, 1.0);
    vec2 f = fract(uv * vec2(textureSize(treeShadowMap, 0)) - 0.5);
    // Gathered as (left, top), (right, top), (right, bottom), (left, bottom).
    vec4 lit = vec4(lessThanEqual(vec4(depth), textureGather(treeShadowMap, uv, 0)));
    float shade = mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);
    bool outside = any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)));
    return outside ? 1.0 : mix(0.35, 1.0, shade);
}

float treeShadowAt(vec3 world) { return treeShadowOf(treeShadowCoord(world)); }
