// The sun shadow map seen from a fragment stage (texture 0 of the stage).

layout(binding = 16) uniform sampler2D treeShadowMap;

// 1 in sunlight, down to 0.35 in shadow; soft over four taps.
float treeShadowAt(vec3 world)
{
    vec4 p = treeShadowProject(world);
    vec2 uv = p.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float depth = p.z * 0.5 + 0.5 - tree.lanes[18].w;
    vec2 texel = 1.0 / vec2(textureSize(treeShadowMap, 0));
    float lit = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = (vec2(i & 1, i >> 1) - 0.5) * texel;
        lit += depth <= texture(treeShadowMap, uv + offset).r ? 1.0 : 0.0;
    }
    return mix(0.35, 1.0, lit * 0.25);
}
