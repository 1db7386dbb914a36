// How much of the sun reaches a point of a spatial procedural world's scene
// mesh, from the sun's shadow map: 1 in sunlight, 0 in shadow; one gather at
// low detail, a 3 × 3 soft tap at full. Read per pixel by the surfaces, or
// per vertex where a function is built to light at its vertices (below).
// Needs vrama_spatial_surface_frame.glsl first: the point is carried into the
// sun's view by the frame's values the vertex stage worked out.

#include "vrama_shadow_gather.glsl"

// `normal` the unit normal turned to the eye.
float spatialSunlight(sampler2D map, vec3 world, vec3 normal)
{
    vec3 p = world + normal * 0.08;
    vec3 light = vec3(dot(sfLightRight.xyz, p) + sfLightRight.w, dot(sfLightUp.xyz, p) + sfLightUp.w,
                      dot(sfLightDepth.xyz, p) + sfLightDepth.w);
    vec2 uv = vec2(light.x * 0.5 + 0.5, 0.5 - light.y * 0.5);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || light.z >= 1.0) return 1.0;
    float bias = sfShadow.x + 0.0015 * (1.0 - abs(dot(normal, sfSun.xyz)));
    if (sfShadow.y < 0.5) return gatheredShadow(map, uv, light.z - bias);
    vec2 texel = 1.0 / vec2(textureSize(map, 0));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += light.z - bias <= texture(map, uv + vec2(x, y) * texel * 1.5).r ? 1.0 : 0.0;
    return lit / 9.0;
}
