#version 450 core
// The tidal horizon's clouds, drawn at low resolution: four slabs of noise
// marched front to back above the horizon, lit from the sun (golden low in
// the sky, grey-blue at night), with the cover set by "cloudCover" (L25 z)
// and thickened by the bass. Every cloud frame blends with the previous one
// (binding 1 says whether there is one), so the half-rate clouds drift
// smoothly instead of shimmering.

#include "vrama_procedural_uniforms.glsl"
#include "vrama_tidal_sky.glsl"

layout(std140, binding = 1) uniform CloudHistory {
    uint hasHistory;
};
layout(binding = 0) uniform sampler2D previousClouds;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 cloudColor;

void main()
{
    vec2 p = vec2(scenePosition.x * worldAspect(), scenePosition.y);
    float t = worldTime();
    float day = tidalDaylight();
    vec2 sun = tidalSunPosition();
    float height = p.y - tidalHorizonHeight;
    vec4 result = vec4(0.0);
    if (height > 0.0) {
        float cover = 0.35 + 0.5 * lanes[25].z + 0.15 * bands().x;
        vec3 lit = mix(vec3(0.12, 0.13, 0.2), mix(vec3(1.0, 0.6, 0.4), vec3(1.0), day), day);
        vec3 shade = mix(vec3(0.03, 0.03, 0.06), vec3(0.45, 0.45, 0.55), day);
        for (int i = 0; i < 4; ++i) {
            float layer = float(i) / 3.0;
            float depth = (0.25 + layer) / (height + 0.08);
            vec2 q = vec2(p.x * depth, depth * 2.0) + vec2(t * 0.02 * (1.0 + layer), 0.0);
            float density = smoothstep(1.0 - cover, 1.2 - cover * 0.6, fbm(q * 1.3 + layer * 7.0));
            float light = clamp(0.5 + (fbm(q * 1.3 + layer * 7.0 + (sun - p) * 0.3) - 0.5) * -2.0, 0.0, 1.0);
            light += exp(-length(p - sun) * 4.0) * day;
            vec3 c = mix(shade, lit, light);
            float alpha = density * 0.45 * (1.0 - result.a) * smoothstep(0.0, 0.2, height);
            result.rgb += c * alpha;
            result.a += alpha;
        }
        // Lightning-bright rims on the kicks at night.
        result.rgb += vec3(0.4, 0.45, 0.6) * kick() * (1.0 - day) * result.a * 0.5;
    }
    if (hasHistory != 0u) result = mix(result, texture(previousClouds, uv), 0.35);
    cloudColor = result;
}
