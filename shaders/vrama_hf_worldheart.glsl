// The worldheart globe: a turning Earth from the land mask, with oceans that
// catch the sun, snow on the high latitudes, magma glowing through cracks in
// the land where the material field is hot, city lights on the night side,
// drifting clouds and an aurora ring around the poles, inside a thin blue
// atmosphere. Bands brighten the cities and the magma; kicks flare the
// aurora and the magma. Returns colour, the view depth of the hit, and the
// reactive mask.
//
// Bindings: storage 1 the force bus, textures 0 the volume, 1 the projected
// water (neutral here), 2 the land mask, 4 the material field's cell states,
// 5 the volume's light along the view as the volume pass gathered it,
// uniforms 2. Its vertex stage (vrama_hf_worldheart_vertex) passes the ray,
// the camera bases and what the frame's pixels share
// (vrama_hf_worldheart_frame.glsl), so no pixel builds a camera and few read
// the uniform block.

#define VRAMA_HF_UNIFORMS_BINDING 2
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_volume.glsl"
#include "vrama_hf_material_cell.glsl"
#include "vrama_hf_camera_bases_in.glsl"
#include "vrama_hf_worldheart_frame.glsl"

// The pixel's camera ray, unnormalised, from the vertex stage.
layout(location = 1) in vec3 hfViewRay;

layout(std430, binding = 1) readonly buffer Forces { vec4 forces[]; };
layout(binding = 0) uniform sampler3D luminousVolume;
// Its light, copied once per texel in a format cheaper to filter (vrama_hf_volume_scene_light.comp).
layout(binding = 5) uniform sampler3D volumeSceneLight;
layout(binding = 2) uniform sampler2D landMask;

vec3 hfWorldheartShade(vec2 uv, out float depth, out vec3 hit, out float reactive)
{
    vec3 eye = hfwEyeKick.xyz;
    vec3 ray = normalize(hfViewRay);
    float kick = hfwEyeKick.w;
    vec3 sun = normalize(vec3(0.8, 0.35, 0.5));
    depth = 40.0;
    hit = eye + ray * depth;
    reactive = 0.0;

    vec2 starCell = floor(ray.xy / max(0.3 + abs(ray.z), 0.3) * 260.0);
    vec3 rgb = vec3(0.001, 0.001, 0.004) + vec3(step(0.996, hfHash(starCell))) * 0.4;

    // Atmosphere shell and the aurora around the poles, seen past the limb.
    float b = dot(eye, ray);
    float c = dot(eye, eye);
    float closest = sqrt(max(c - b * b, 0.0));
    float atmosphere = hfwLines.w * exp(-max(closest - 1.0, 0.0) * 18.0) * step(0.0, -b);
    rgb += vec3(0.25, 0.5, 1.0) * atmosphere * 0.9;
    vec3 nearest = eye - ray * b;
    float polar = smoothstep(0.75, 0.95, abs(nearest.y) / max(length(nearest), 1e-3));
    float ring = exp(-abs(closest - 1.08) * 30.0) * polar;
    rgb += vec3(0.2, 1.0, 0.5) * ring * hfwLights.w;
    reactive = clamp(ring * kick, 0.0, 1.0);

    float disc = b * b - c + 1.0;
    if (disc > 0.0) {
        float s = -b - sqrt(disc);
        if (s > 0.0) {
            hit = eye + ray * s;
            depth = s;
            vec3 n = normalize(hit);
            vec3 q = vec3(hfwTurn.x * n.x - hfwTurn.y * n.z, n.y, hfwTurn.y * n.x + hfwTurn.x * n.z);
            vec2 lonLat = vec2(atan(q.x, q.z) / 6.2831853 + 0.5, 0.5 - asin(clamp(q.y, -1.0, 1.0)) / 3.1415926);
            float land = smoothstep(0.4, 0.6, textureLod(landMask, lonLat, 0.0).r);
            // The common "scale" sizes what lies over the continents: the
            // ground's patches, the cracks, the cities and the weather.
            vec2 features = lonLat * hfwTurn.z;
            float light = max(dot(n, sun), 0.0);
            float night = smoothstep(0.15, -0.1, dot(n, sun));
            // "waterMass" deepens the oceans' blue and the sun's glint on them.
            vec3 ocean = hfwOcean.rgb;
            float glint = pow(max(dot(reflect(-sun, n), -ray), 0.0), 60.0) * (1.0 - land) * hfwOcean.w;
            vec3 ground = mix(vec3(0.1, 0.22, 0.06), vec3(0.35, 0.28, 0.16), hfNoise(features * 40.0));
            // "snowMass" spreads the caps from the poles toward the middle latitudes.
            float snow = smoothstep(hfwLines.x, hfwLines.y, abs(q.y) + 0.05 * hfNoise(features * 30.0));
            vec3 surface = mix(mix(ocean, ground, land), vec3(0.9, 0.93, 1.0), snow);
            rgb = surface * (0.03 + light) + vec3(1.0, 0.9, 0.7) * glint;
            vec4 cell = materialCell(lonLat);
            // "magmaHeat" opens more of the land's cracks as well as lighting them.
            float crack = smoothstep(hfwLines.z, 0.95, hfNoise(features * 60.0 + cell.z * 3.0)) *
                          land * (1.0 - snow);
            float magma = crack * (hfwLights.x + cell.x * hfwLights.y);
            rgb += vec3(1.0, 0.3, 0.05) * magma;
            float city = step(0.93, hfHash(floor(features * vec2(420.0, 210.0)))) * land * (1.0 - snow) * night;
            rgb += vec3(1.0, 0.75, 0.4) * city * hfwLights.z;
            float cloud = smoothstep(0.55, 0.8, hfNoise(features * vec2(18.0, 9.0) + vec2(hfwTurn.w, 0.0)));
            rgb = mix(rgb, vec3(0.85) * (0.04 + light), cloud * 0.7);
            // The atmosphere hazes the limb of the disc as well as the sky past it.
            rgb += vec3(0.25, 0.5, 1.0) * hfwLines.w * pow(1.0 - max(dot(n, -ray), 0.0), 3.0) * 0.5;
            reactive = clamp(magma * 0.5 + city * 0.3, 0.0, 1.0);
        }
    }
    // The luminous volume's mean light along the ray, weighed by hfwVolume.
    float reach = clamp(depth, 1e-3, hfSceneLightReach);
    rgb += hfSceneLightAlong(volumeSceneLight, uv, reach) * (hfwVolume / reach);
    return max(rgb, vec3(0.0));
}
