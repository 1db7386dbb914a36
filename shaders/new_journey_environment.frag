#version 450 core
// The journey's backdrop: the sky (or open water) above the horizon and the
// ground below it, textured from the journey's ground material, scrolling
// with the distance travelled. Glacier Run's ice glows along its fractures,
// the reef's seabed ripples with caustics, the storm floor shimmers, the night
// line shows its rails and the lantern river reflects its moon and lanterns.

layout(location = 0) in vec2 ndc;
layout(location = 0) out vec4 colour;

layout(std140, binding = 16) uniform JourneyFrameFragment { vec4 journeyFrame[22]; };
layout(std430, binding = 21) readonly buffer JourneyWhaleTrail { vec4 whaleTrail[]; };
layout(std430, binding = 22) readonly buffer JourneyLanterns { vec4 lanterns[]; };

layout(binding = 17) uniform sampler2D surfaceColour;
layout(binding = 18) uniform sampler2D surfaceNormal;
layout(binding = 20) uniform sampler2D moonShadow;
layout(binding = 21) uniform sampler2D flowField;
layout(binding = 23) uniform sampler2D plazaColour;
layout(binding = 25) uniform sampler2D volumetricSky;

#include "new_journey_common.glsl"

float kickFlash() { return exp(-4.0 * max(journeyFrame[5].x, 0.0)); }

vec3 groundColour(int style, vec3 p, vec3 d, float t, vec4 bands)
{
    float time = JOURNEY_TIME;
    vec2 uv = vec2(p.x, p.z + JOURNEY_DISTANCE) * 0.125;
    vec3 texel = journeyFrame[4].w > 0.5 ? texture(surfaceColour, uv).rgb : vec3(0.5);
    vec3 light = journeyLightColour(style);
    if (style == 0) {
        // Blue ice with fractures that glow with the low band and flash on kicks.
        vec3 ice = texel * vec3(0.55, 0.8, 1.15) + vec3(0.02, 0.08, 0.18);
        float n = journeyNoise(uv * 3.0) + 0.5 * journeyNoise(uv * 7.0);
        float crack = 1.0 - smoothstep(0.0, 0.035, abs(n - 0.75));
        float glow = (0.35 + 1.2 * bands.x + 1.6 * kickFlash()) * (0.6 + JOURNEY_GLOW);
        float sheen = pow(max(dot(reflect(d, vec3(0, 1, 0)), journeyLightDirection(0)), 0.0), 12.0);
        return ice * (0.35 + 0.5 * light) + vec3(0.2, 0.75, 1.3) * crack * glow + light * sheen * 0.5;
    }
    if (style == 1 || style == 9) {
        // Lit sand and rubble under rippling caustics.
        vec2 c = p.xz * 0.35 + vec2(0.4 * time, 0.25 * time);
        float caustic = pow(journeyNoise(c) * journeyNoise(c * 1.7 + 3.1), 1.5) * 2.2;
        return texel * vec3(0.75, 0.8, 0.7) * (0.45 + caustic * (0.7 + bands.x)) * light;
    }
    if (style == 2) {
        // Satin that shimmers in waves with the high bands.
        float wave = 0.5 + 0.5 * sin(p.x * 0.6 + (p.z + JOURNEY_DISTANCE) * 0.3 + 1.3 * time);
        return texel * vec3(0.85, 0.55, 0.8) * (0.35 + 0.5 * wave * (0.6 + bands.w)) * light;
    }
    if (style == 3) {
        // Dark ground, ballast and two rails catching the station lights.
        float z = p.z + JOURNEY_DISTANCE;
        float rail = 1.0 - smoothstep(0.02, 0.06, min(abs(abs(p.x) - 0.75), 1.0));
        float sleeper = step(abs(p.x), 1.1) * step(0.7, fract(z * 0.9));
        vec3 g = texel * 0.18 + vec3(0.03, 0.03, 0.05);
        g = mix(g, vec3(0.12, 0.1, 0.09), sleeper * 0.7);
        return g + vec3(0.9, 0.8, 0.6) * rail * (0.4 + bands.z + kickFlash());
    }
    if (style == 4) {
        // The river: the sky mirrored, broken by the flow and ripples, with the
        // lanterns' warm light trailing across it.
        vec2 f = texture(flowField, clamp(vec2(p.x / 60.0 + 0.5, p.z / 120.0), 0.0, 1.0)).xy;
        vec2 ripple = vec2(journeyNoise(p.xz * 0.8 + time * 0.4), journeyNoise(p.zx * 0.8 - time * 0.3)) - 0.5;
        vec3 n = normalize(vec3(0.08 * ripple.x + 0.05 * f.x, 1.0, 0.08 * ripple.y + 0.05 * f.y));
        vec3 r = reflect(d, n);
        vec3 water = journeySky(4, r, time, bands) * 0.7 + vec3(0.005, 0.015, 0.03);
        if (t > 120.0) return water;
        for (int k = 0; k < 24; ++k) {
            float j = float(k);
            vec4 e = lanterns[k];
            if (abs(mod(2.55 * j - 0.5 * JOURNEY_DISTANCE, 61.2) - 5.0 - p.z) > 12.0) continue;
            float z = mod(2.55 * j - 0.5 * JOURNEY_DISTANCE, 61.2) - 5.0 + e.z;
            vec2 at = vec2(3.5 * sin(2.4 * j) + e.x, z);
            vec2 delta = p.xz - at;
            float streak = exp(-delta.x * delta.x * 6.0 - max(delta.y, -delta.y * 0.25) * 0.9 * abs(delta.y));
            water += vec3(1.2, 0.65, 0.25) * streak * (0.5 + 0.5 * bands.y);
        }
        if (journeyFrame[8].x > 0.5) {
            // Moon shadows of trees, rocks and lanterns on the water.
            vec3 sc = journeyShadowCoordinates(p);
            vec2 suv = sc.xy * 0.5 + 0.5;
            if (all(greaterThan(suv, vec2(0.0))) && all(lessThan(suv, vec2(1.0))))
                water *= texture(moonShadow, suv).r + 0.004 < sc.z ? 0.45 : 1.0;
        }
        return water;
    }
    return texel * 0.4 * light + (journeyFrame[4].w > 0.5 ? vec3(0.0) : vec3(0.1, 0.1, 0.12));
}

void main()
{
    int style = JOURNEY_STYLE;
    float time = JOURNEY_TIME;
    vec4 bands = JOURNEY_BANDS;
    vec3 eye = journeyEye + journeyCameraOffset(time, JOURNEY_IMPACT);
    vec3 d = journeyRay(ndc, JOURNEY_ASPECT);
    vec3 c;
    if (d.y >= -0.001) {
        c = journeySky(style, d, time, bands);
    } else {
        float t = -eye.y / d.y;
        vec3 p = eye + d * t;
        vec3 g = groundColour(style, p, d, t, bands);
        float fog = 1.0 - exp(-journeyFogDensity(style) * t);
        c = mix(g, journeyFogColour(style), fog);
    }
    // The signature cue sweeps a ring of light outward.
    float cue = journeyFrame[9].x;
    if (cue >= 0.0 && cue < 3.6) c += vec3(0.3, 0.5, 0.8) * journeyFrame[9].y * (1.0 - cue / 3.6) *
                                      exp(-pow(8.0 * (abs(ndc.y) - cue * 0.35), 2.0));
    c *= 0.85 + 0.3 * journeyFrame[11].z;
    colour = vec4(max(c, vec3(0.0)), 1.0);
}
