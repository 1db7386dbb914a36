#version 450 core
// A march through the hybrid medium's transported density volume, placed as
// a box in the world and stopped at the scene's depth so rocks and the core
// hide what lies behind them: a nebula (Velvet Nebula), mist (Chromatic
// Mist), ink in dark liquid (Luminous Ink) or a supernova's shells
// (Supernova Choir). Short marches at low atmosphere detail, longer at full.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_fragment_blocks.glsl"
#include "vrama_spatial_common.glsl"

layout(binding = 19) uniform sampler3D densityVolume;
layout(binding = 21) uniform sampler2D sceneDepth;
layout(binding = 22) uniform sampler3D densityGradient;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 devicePosition;
layout(location = 0) out vec4 color;

void volumeBox(int style, out vec3 centre, out vec3 halfSize)
{
    if (style == 13) { centre = vec3(0.0, 5.0, 42.0); halfSize = vec3(32.0, 9.0, 38.0); }
    else if (style == 14) { centre = vec3(0.0, 7.5, 26.0); halfSize = vec3(14.0, 7.0, 14.0); }
    else if (style == 24) { centre = vec3(0.0, 7.0, 76.0); halfSize = vec3(42.0, 28.0, 42.0); }
    else { centre = vec3(0.0, 9.0, 42.0); halfSize = vec3(30.0, 16.0, 34.0); }
}

vec4 finiteSample(vec4 v) { return any(isnan(v)) || any(isinf(v)) ? vec4(0.0) : v; }

void main()
{
    int style = int(VRAMA_STYLE);
    float tanHalf = view[1].w, aspect = max(view[2].w, 0.01);
    vec3 dir = normalize(SP_FORWARD + devicePosition.x * tanHalf * aspect * SP_RIGHT + devicePosition.y * tanHalf * SP_UP);

    // The scene's distance along this ray, from its stored depth.
    float near = view[0].w, far = view[3].w;
    float depth = texelFetch(sceneDepth, ivec2(gl_FragCoord.xy), 0).r;
    float viewZ = near * far / max(far - depth * (far - near), 1e-4);
    float limit = depth >= 1.0 ? 1e6 : viewZ / max(dot(dir, SP_FORWARD), 1e-3);

    vec3 centre, halfSize;
    volumeBox(style, centre, halfSize);
    vec3 inverse = 1.0 / (dir + vec3(1e-6));
    vec3 t0 = (centre - halfSize - SP_EYE) * inverse, t1 = (centre + halfSize - SP_EYE) * inverse;
    vec3 tMin = min(t0, t1), tMax = max(t0, t1);
    float enter = max(max(max(tMin.x, tMin.y), tMin.z), 0.0);
    float leave = min(min(min(tMax.x, tMax.y), tMax.z), limit);
    if (leave <= enter) discard;

    // The detail sets how many samples span the box's longest side: every ray
    // steps as far between samples as that one does, so a ray stopped early by
    // the scene or crossing a corner of the box takes fewer.
    int longest = int(mix(10.0, 36.0, clamp((SP_DETAILS.z - 0.35) / 0.65, 0.0, 1.0)));
    float spacing = 2.0 * max(max(halfSize.x, halfSize.y), halfSize.z) / float(longest);
    int samples = clamp(int(ceil((leave - enter) / spacing)), 2, longest);
    float stepLength = (leave - enter) / float(samples);
    float jitter = spatialHash(dot(gl_FragCoord.xy, vec2(1.0, 113.0)) + SP_TIME);
    vec3 accent = view[8].xyz;
    float drive = spatialDrive();
    vec3 light = vec3(0.0);
    float transmittance = 1.0;
    float gain = style == 13 ? 0.9 : style == 14 ? 1.6 : style == 24 ? 1.3 : 1.1;
    for (int i = 0; i < samples; ++i) {
        float t = enter + (float(i) + jitter) * stepLength;
        vec3 p = SP_EYE + dir * t;
        vec3 uvw = (p - centre) / halfSize * 0.5 + 0.5;
        vec4 density = finiteSample(textureLod(densityVolume, uvw, 0.0));
        float amount = max(density.a, 0.0);
        // A faint ambient body, so the medium reads before the music fills it.
        float body = 0.025 * smoothstep(1.0, 0.3, length((p - centre) / halfSize));
        if (style == 24) {
            // The supernova's shock shells run out from the core with each cue.
            float r = length(p - vec3(0.0, 7.0, 76.0));
            float age = SP_SIGNATURE.x >= 0.0 ? SP_SIGNATURE.x : 10.0;
            float behind = r - 8.0 - 14.0 * age;
            body += 0.5 * SP_SIGNATURE.y * exp(-behind * behind * 0.08 - 0.4 * age);
        }
        float extinction = (amount + body) * gain * stepLength * 0.35;
        vec3 grad = finiteSample(textureLod(densityGradient, uvw, 0.0)).xyz;
        float lit = 0.6 + 0.4 * clamp(dot(normalize(grad + vec3(0.0, 1e-3, 0.0)), -SP_SUN) * 0.5 + 0.5, 0.0, 1.0);
        vec3 tint = density.rgb / max(amount, 1e-3);
        vec3 emitted = mix(accent, clamp(tint, 0.0, 4.0), amount > 1e-3 ? 0.6 : 0.0) * lit * (0.3 + 0.5 * drive);
        light += transmittance * emitted * extinction;
        transmittance *= exp(-extinction);
        if (transmittance < 0.02) break;
    }
    float alpha = clamp(1.0 - transmittance, 0.0, 1.0);
    if (alpha < 1e-4) discard;
    color = vec4(light / alpha, alpha);
}
