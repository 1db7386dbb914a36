#version 450 core
// The sky behind a spatial procedural world, drawn at the far plane after the
// opaque scene: the palette's gradient, the sun, stars that twinkle with the
// highs, an aurora that the music lifts (Aurora Veil) and the integrated
// cloud texture (Electric Bloom), lit by the signature cues. Its vertex
// stage (vrama_spatial_sky_vertex) places it on the far plane.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_fragment_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_sky_frame.glsl"

layout(binding = 23) uniform sampler2D skyClouds;
#include "vrama_texture_bspline.glsl"
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 devicePosition;
layout(location = 0) out vec4 color;

float starField(vec3 d)
{
    vec3 cell = floor(d * 180.0);
    float n = dot(cell, vec3(1.0, 57.0, 113.0));
    float h = spatialHash(n);
    float twinkle = 0.6 + 0.4 * sin(skyBelowTime.w * (2.0 + 4.0 * spatialHash(n + 3.1)) + 6.28 * h);
    return step(0.985, h) * twinkle * smoothstep(-0.05, 0.25, d.y);
}

void main()
{
    int style = int(VRAMA_STYLE);
    vec3 d = normalize(skyRay);
    float up = clamp(d.y * 0.5 + 0.5, 0.0, 1.0);
    vec3 sky = mix(skyBelowTime.xyz, skyAboveTravel.xyz, pow(up, 0.7)) + skyAroundStage.xyz * (1.0 - abs(d.y));
    float sun = max(dot(d, skySun.xyz), 0.0);
    sky += vec3(1.0, 0.82, 0.6) * (2.8 * pow(sun, 1200.0) + 0.12 * pow(sun, 12.0)) * skySun.w;

    sky += vec3(0.8, 0.85, 1.0) * starField(d) * skyLights.x;

    if (style == 1) {
        // Folded curtains of light high in the sky; the bass lifts and brightens them.
        float height = d.y;
        if (height > 0.02) {
            vec2 p = d.xz / height;
            // The folds pass overhead as the journey travels, as fast as the
            // music moves them and the pace carries the journey.
            float travel = skyAboveTravel.w;
            float fold = sin(p.x * 1.3 + travel * 0.4 + 1.7 * sin(p.y * 0.6 + travel * 0.2));
            float across = (p.y - 2.5 - fold * 0.8 - skyAroundStage.w) * 1.1;
            float band = exp(-across * across);
            float rays = 0.6 + 0.4 * sin(p.x * 9.0 + fold * 3.0);
            vec3 aurora = mix(vec3(0.1, 1.0, 0.45), vec3(0.6, 0.25, 1.0), smoothstep(0.2, 0.9, height));
            sky += aurora * band * rays * skyLights.y * smoothstep(0.02, 0.2, height);
        }
    }
    if (style == 15 && d.y > 0.0) {
        float azimuth = atan(d.x, d.z);
        if (azimuth < 0.0) azimuth += 6.2831853;
        vec2 cloudUV = vec2(azimuth / 6.2831853, 1.0 - asin(clamp(d.y, 0.0, 1.0)) / 1.5707963);
        // A smooth curve through the texels: the sky spreads each over a
        // dozen pixels or more near the horizon, where a bilinear read showed
        // them as soft blocks.
        vec4 clouds = textureBSpline(skyClouds, cloudUV);
        if (!(any(isnan(clouds)) || any(isinf(clouds)))) {
            // The discharges light the clouds from inside on each cue.
            sky = mix(sky, clouds.rgb + skyAccentKick.xyz * skyLights.z * 0.8, clamp(clouds.a, 0.0, 1.0));
        }
    }
    // The kick brightens the horizon's glow a little.
    sky += skyAccentKick.xyz * skyAccentKick.w * exp(-abs(d.y) * 6.0);
    color = vec4(max(sky, vec3(0.0)), 1.0);
}
