#version 450 core
// The sky behind a fabric world, lit by the luminous volume. aurora-loom: a
// polar night with stars and a green glow low on the horizon; umbra-membrane:
// a near-black void with slow violet wells of light. The luminous volume adds
// its colour, read at a few depths along the ray by the volume pass into a
// screen grid (vrama_hf_volume_view_light.comp) that each pixel reads once.
//
// Texture 0 the luminous volume, 5 its light along the view, uniforms 1; the
// force bus reaches it through its vertex stage (uniforms 3 there).

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_volume.glsl"
#include "vrama_hf_force_glow.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler3D luminousVolume;
layout(binding = 5) uniform sampler2D volumeViewLight;

void main()
{
    // The ray from the vertex stage, exact as it runs linearly across the
    // screen: no pixel builds the camera's basis.
    vec3 ray = normalize(hfViewRay);
    vec4 bands = max(hfBands, vec4(0.0));
    float t = hfTime.x;
    bool umbra = hfWorld() == 6;
    float height = ray.y * 0.5 + 0.5;
    vec3 sky = umbra ? vec3(0.006, 0.004, 0.012) + vec3(0.05, 0.02, 0.09) * pow(1.0 - abs(ray.y), 3.0)
                     : mix(vec3(0.02, 0.07, 0.06), vec3(0.002, 0.004, 0.02), smoothstep(0.3, 0.8, height));
    if (!umbra) {
        vec2 starCell = floor(ray.xy / max(0.2 + ray.z, 0.2) * 220.0);
        float star = step(0.997, hfHash(starCell)) * (0.5 + 0.5 * sin(t * 2.0 + hfHash(starCell + 3.0) * 30.0));
        sky += vec3(star) * 0.6 * smoothstep(0.45, 0.7, height);
    } else {
        float well = hfNoise(ray.xy * 3.0 + vec2(t * 0.03, -t * 0.02));
        sky += vec3(0.35, 0.12, 0.8) * pow(well, 4.0) * hfDynamics.y * (0.3 + bands.x);
    }
    // The luminous volume's light through the cloth's space, 2 to 3.5 units
    // out along the ray, as the volume pass gathered it.
    vec3 light = textureLod(volumeViewLight, uv, 0.0).rgb;
    float glow = hfForceGlow(0.05, 0.02, 20.0);
    light += hfWorldTint(hfWorld()) * glow * hfMusicalPressure();
    // The aurora's light reaches as deep into the night as "auroraDepth".
    if (!umbra && hfFiller() == hfFillerWorld) light *= 0.35 + 0.9 * clamp(hfMaterial.z, 0.0, 1.0);
    color = vec4(sky + light * hfGlowResolve.x, 1.0);
}
