#version 450 core
// The cloth's face. aurora-loom: a woven curtain of aurora, warp and weft
// threads glowing in green, teal and violet bands that run up the sheet with
// the bass and flare on kicks. umbra-membrane: a dark membrane with an oily
// thin-film sheen that shifts with the viewing angle and lets void light
// through where it stretches. The block is read at binding 1, as the vertex
// stage reads it (one binding per block in a linked program).

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"

layout(location = 0) in vec2 sheet;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 world;
layout(location = 3) in float tension;
layout(location = 0) out vec4 color;

void main()
{
    vec4 bands = max(hfBands, vec4(0.0));
    vec4 pulses = max(hfPulses, vec4(0.0));
    float t = hfTime.x;
    vec3 view = normalize(hfCameraPosition.xyz - world);
    vec3 n = dot(normal, view) < 0.0 ? -normal : normal;
    float facing = abs(dot(n, view));
    float kick = pulses.x + hfDrives.y + 0.6 * hfSignatureCue.y * exp(-2.0 * max(hfSignatureCue.x, 0.0));

    float pressure = hfMusicalPressure();
    // The world's own parameters; the hybrid media keep their tint in lane 9.
    bool world = hfFiller() == hfFillerWorld;
    if (hfWorld() == 6) {
        // The film is as thick as "membraneDepth" and its oil as bright as
        // "oilIridescence": on the face as well as, more, at grazing angles.
        float film = hfMaterial.y * 6.0 * (1.0 - facing) + t * 0.05 + sheet.x * 1.7 + (world ? 2.0 * hfMaterial.y * sheet.y : 0.0);
        vec3 oil = 0.5 + 0.5 * cos(6.2831853 * (film + vec3(0.0, 0.33, 0.67)));
        float stretch = clamp(tension * 8.0, 0.0, 1.0);
        // The energy the membrane stores from its stretching and the kicks
        // comes back as the void light it lets through, as much as its
        // "waveStorage" keeps (lane 9 z, 1 here at its default 0.68).
        float stored = world ? clamp(hfMaterial.z, 0.0, 1.0) / 0.68 : 1.0;
        vec3 void_ = vec3(0.45, 0.2, 1.0) * hfDynamics.y * (0.3 + (stretch + 1.5 * pressure * kick) * stored);
        vec3 rgb = 0.04 * vec3(0.3, 0.25, 0.4) + oil * hfDynamics.x * 0.35 * ((world ? 0.9 : 0.0) + pow(1.0 - facing, 2.0)) +
                   void_ * 0.4;
        color = vec4(rgb * (1.0 + bands.w), 0.82);
        return;
    }
    // aurora-loom's "fiberDensity" (lane 11 x, 1 here at its default 0.74):
    // how many threads the weave has and how much of the sheet they cover.
    float fibers = world ? clamp(hfDynamics.x, 0.0, 1.0) / 0.74 : 1.0;
    float thread = max(0.35 * fibers, 0.01), count = 0.4 + 0.6 * fibers;
    float warp = smoothstep(thread, 0.0, abs(fract(sheet.x * 48.0 * count) - 0.5));
    float weft = smoothstep(thread, 0.0, abs(fract(sheet.y * 30.0 * count) - 0.5));
    float weave = 0.55 + 0.45 * max(warp, weft);
    float rise = fract(sheet.y * (1.0 + hfMaterial.y) - t * (0.08 + 0.2 * bands.x));
    vec3 green = vec3(0.15, 1.0, 0.55), teal = vec3(0.1, 0.7, 1.0), violet = vec3(0.7, 0.25, 1.0);
    vec3 hue = mix(mix(green, teal, smoothstep(0.2, 0.7, sheet.y)), violet,
                   smoothstep(0.6, 1.0, sheet.y) * (0.5 + 0.5 * bands.z));
    // "auroraDepth": how far up the curtain the aurora's light reaches.
    float reach = world ? 1.9 - 1.65 * clamp(hfMaterial.z, 0.0, 1.0) : 0.7;
    float curtain = pow(1.0 - sheet.y, reach) * (0.35 + 0.65 * smoothstep(0.0, 0.4, rise) * smoothstep(1.0, 0.6, rise));
    float glow = (0.4 + pressure * (1.2 * bands.x + 0.8 * bands.y + 2.0 * kick)) * hfGlowResolve.x;
    vec3 rgb = hue * curtain * weave * glow * (0.6 + 0.4 * facing);
    // Its "translucency" (lane 11 y): how much of the night behind shows
    // through the curtain, as it does at the default 0.72.
    float opacity = world ? 1.0 + 1.2 * (0.72 - clamp(hfDynamics.y, 0.0, 1.0)) : 1.0;
    color = vec4(rgb, clamp((0.35 + 0.5 * curtain) * opacity, 0.0, 0.9));
}
