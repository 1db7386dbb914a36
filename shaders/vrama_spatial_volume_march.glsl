// The march through the hybrid medium's transported density volume, placed as
// a box in the world and stopped at the scene's depth so rocks and the core
// hide what lies behind them, shared by the full-size march
// (vrama_spatial_volume.frag) and the reduced one the economy tier draws
// (vrama_spatial_volume_reduced.frag). Each sample reads the volume's light,
// worked out once per texel this frame (vrama_spatial_volume_light.comp).
// Needs the fragment blocks, vrama_spatial_common.glsl and
// vrama_spatial_volume.glsl included before it.

layout(binding = 21) uniform sampler2D sceneDepth;
// rgb what a texel gives off times its extinction, a its extinction.
layout(binding = 24) uniform sampler3D litVolume;

// The view ray through a point of the target (-1 … 1 each way, y up).
vec3 volumeRay(vec2 devicePosition)
{
    float tanHalf = view[1].w, aspect = max(view[2].w, 0.01);
    return normalize(SP_FORWARD + devicePosition.x * tanHalf * aspect * SP_RIGHT + devicePosition.y * tanHalf * SP_UP);
}

float sceneViewDistance(ivec2 pixel) { return volumeViewDistance(texelFetch(sceneDepth, pixel, 0).r); }

// The light the medium gives towards the eye along `dir` up to the scene at
// view distance `viewZ` (premultiplied: rgb the light, a its coverage);
// `seed` places the samples' jitter.
vec4 marchVolume(vec3 dir, float viewZ, vec2 seed)
{
    int style = int(VRAMA_STYLE);
    float limit = viewZ > 1.5 * view[3].w ? 1e6 : viewZ / max(dot(dir, SP_FORWARD), 1e-3);

    vec3 centre, halfSize;
    volumeBox(style, centre, halfSize);
    vec3 inverse = 1.0 / (dir + vec3(1e-6));
    vec3 t0 = (centre - halfSize - SP_EYE) * inverse, t1 = (centre + halfSize - SP_EYE) * inverse;
    vec3 tMin = min(t0, t1), tMax = max(t0, t1);
    float enter = max(max(max(tMin.x, tMin.y), tMin.z), 0.0);
    float leave = min(min(min(tMax.x, tMax.y), tMax.z), limit);
    if (leave <= enter) return vec4(0.0);

    // The detail sets how many samples span the box's longest side: every ray
    // steps as far between samples as that one does, so a ray stopped early by
    // the scene or crossing a corner of the box takes fewer.
    int longest = int(mix(10.0, 36.0, clamp((SP_DETAILS.z - 0.35) / 0.65, 0.0, 1.0)));
    float spacing = 2.0 * max(max(halfSize.x, halfSize.y), halfSize.z) / float(longest);
    int samples = clamp(int(ceil((leave - enter) / spacing)), 2, longest);
    float stepLength = (leave - enter) / float(samples);
    float jitter = spatialHash(dot(seed, vec2(1.0, 113.0)) + SP_TIME);
    float gain = style == 13 ? 0.9 : style == 14 ? 1.6 : style == 24 ? 1.3 : 1.1;
    float scale = gain * stepLength * 0.35;
    // The supernova's shock shells run out from the core with each cue, fading
    // as they age; what the bare medium gives off lights them where the
    // medium is thin.
    float age = SP_SIGNATURE.x >= 0.0 ? SP_SIGNATURE.x : 10.0;
    float shellRadius = 8.0 + 14.0 * age, shellStrength = 0.5 * SP_SIGNATURE.y * exp(-0.4 * age);
    vec3 bare = volumeEmission(vec4(0.0), vec3(0.0), view[8].xyz, SP_SUN) * 1e-3;
    // The samples' places in the volume's texture, a step apart.
    vec3 toTexture = 0.5 / halfSize;
    vec3 firstUvw = (SP_EYE + dir * (enter + jitter * stepLength) - centre) * toTexture + 0.5;
    vec3 stepUvw = dir * stepLength * toTexture;
    vec3 light = vec3(0.0);
    float transmittance = 1.0;
    for (int i = 0; i < samples; ++i) {
        vec3 uvw = firstUvw + float(i) * stepUvw;
        vec4 lit = textureLod(litVolume, uvw, 0.0);
        vec3 given = lit.rgb;
        float extinction = lit.a;
        if (style == 24) {
            vec3 p = SP_EYE + dir * (enter + (float(i) + jitter) * stepLength);
            float behind = length(p - vec3(0.0, 7.0, 76.0)) - shellRadius;
            float shell = shellStrength * exp(-0.08 * behind * behind);
            given += (lit.rgb + bare) * (shell / (lit.a + 1e-3));
            extinction += shell;
        }
        light += transmittance * given * scale;
        transmittance *= exp(-extinction * scale);
        if (transmittance < 0.02) break;
    }
    light *= 0.3 + 0.5 * spatialDrive();
    return vec4(light, clamp(1.0 - transmittance, 0.0, 1.0));
}
