// A shadow map's answer at one point from a single gather: the four texels
// about the point each compared with the receiver's depth, the four answers
// blended by where the point lies between the texels' centres. 1 in light, 0
// in shadow. A single compare of the nearest texel would cut a shadow's edge
// into stairs of whole texels, and a texel of a coarse map covers several
// pixels of the near ground; blended, the edge runs between the texels.
float gatheredShadow(sampler2D map, vec2 uv, float depth)
{
    vec2 f = fract(uv * vec2(textureSize(map, 0)) - 0.5);
    vec4 lit = step(vec4(depth), textureGather(map, uv, 0));
    // Gathered as (left, top), (right, top), (right, bottom), (left, bottom).
    return mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);
}
