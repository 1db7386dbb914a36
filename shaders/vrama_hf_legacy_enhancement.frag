#version 450 core
// The high-fidelity enhancement of an authored world: the base picture with
// light from the luminous volume (a short march through it), the sheen of the
// material field and the glow of the frame's forces laid over it, each look
// (hfTime.w, the scene style) with its own accents. The base always shows
// through: with silence and no drives the result stays close to it.
//
// Texture 0 the base picture (bound only for the looks that read it: for the
// others the pipeline adds this pass's colour to the base already in the
// target), texture 2 the smooth part of the addition (the
// volume's march, the forces' glow, the cues' lift and the hazy looks' haze,
// gathered on a grid over the volume by vrama_hf_enhancement_light.comp),
// texture 3 the material cells' state (heat, crust, height, glow; one texel
// per cell), uniform block 0. The pass also has the volume at 1 and the
// material field at storage buffer 1, which the light pass has read for it.

#define VRAMA_HF_UNIFORMS_BINDING 0
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_volume.glsl"
#include "vrama_hf_enhancement.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D baseScene;
layout(binding = 2) uniform sampler2D gatheredLight;
layout(binding = 3) uniform sampler2D materialState;

// Tidal Horizon's horizon as a picture row from the top (its world places the
// horizon a twentieth of the half-height above the middle).
const float tidalHorizonRow = 0.475;
// Molten Overhang's sea begins a little under the middle (its world lays the
// far shore 0.18 of the half-height below it).
const float moltenHorizonRow = 0.59;

vec3 finite3(vec3 v) { return clamp(hfFinite(vec4(v, 0.0)).xyz, vec3(0.0), vec3(64.0)); }

// The material field's state at a screen point, blended between the four
// nearest cells: the field is far coarser than the picture, and a cell's
// state read as it stands draws every cell as a block with hard edges.
vec4 materialAt(vec2 p)
{
    return textureLod(materialState, clamp(p, vec2(0.0), vec2(1.0)), 0.0);
}

// The base picture's texel under a screen point, as a filtered read there would give it.
vec3 baseAt(vec2 p)
{
    ivec2 size = max(textureSize(baseScene, 0), ivec2(1));
    ivec2 texel = min(ivec2(clamp(p, vec2(0.0), vec2(1.0)) * vec2(size)), size - 1);
    return texelFetch(baseScene, texel, 0).rgb;
}

void main()
{
    vec2 p = uv;
    // Compiled for one look (VRAMA_STYLE), the other looks' code is left out.
    int style = enhancementStyle();
    // The smooth part of the addition, gathered where the volume lies, whose y runs up the picture.
    vec3 added = max(textureLod(gatheredLight, vec2(p.x, 1.0 - p.y), 0.0).rgb, vec3(0.0));
    if (!enhancementAccentsPerPixel(style)) {
        // Blended onto the base picture, which the target already holds (the pipeline adds).
        color = vec4(finite3(added), 1.0);
        return;
    }

    EnhancementDrive d = enhancementDrive(style);
    vec4 bands = d.bands, pulses = d.pulses;
    float energy = d.energy;
    vec4 state = materialAt(p);
    // Only winter wonderland's snow and the two bent seas read the base; for
    // the other looks the pipeline adds this pass to the base in the target.
    vec3 base = vec3(0.0);
    if (style == styleMolten || style == styleTidal) {
        // Heat shimmer and wave motion bend where the base is read.
        vec2 bend = style == styleMolten
                        ? 0.004 * (0.3 + energy) * vec2(sin(p.y * 60.0 + hfTime.x * 5.0), 0.0) * clamp(state.x, 0.0, 1.5)
                        : 0.003 * hfMaterial.x * vec2(0.0, sin(p.x * 40.0 + hfTime.x * 2.0)) * (0.4 + bands.x);
        base = finite3(textureLod(baseScene, clamp(p + bend, vec2(0.0), vec2(1.0)), 0.0).rgb);
    } else if (style == styleWinter) {
        base = finite3(baseAt(p));
    }

    vec3 accent = vec3(0.0);
    float heat = clamp(state.x / 4.0, 0.0, 1.0);
    float sheen = clamp(state.w, 0.0, 2.0);
    if (style == styleMolten) {
        // Crust cracks glow with heat on the lava sea, below the world's
        // horizon (a little under the middle of the picture), never in its
        // sky; the flow brightens on the low band.
        float sea = smoothstep(0.0, 0.06, p.y - moltenHorizonRow);
        float crack = heat * (1.0 - clamp(state.y, 0.0, 1.0));
        accent = (vec3(1.0, 0.36, 0.08) * crack * (0.6 + bands.x) * hfMaterial.x + vec3(1.0, 0.6, 0.2) * sheen * 0.15) * sea;
    } else if (style == styleWinter) {
        // Snow gathers on upward faces under moonlight.
        float lum = dot(base, vec3(0.2126, 0.7152, 0.0722));
        float gather = clamp(hfMaterial.y, 0.0, 1.5) * smoothstep(0.55, 0.95, 1.0 - p.y + 0.2 * state.z);
        float flake = step(0.985 - 0.01 * bands.z, hfHash(floor(p * vec2(320.0, 180.0)) + floor(hfTime.x * 6.0)));
        accent = vec3(0.85, 0.9, 1.0) * (gather * (0.12 + 0.2 * lum) + flake * (0.3 + pulses.z)) * hfMaterial.w
                 + vec3(0.5, 0.6, 0.9) * hfMaterial.z * 0.2 * sheen;
    } else if (style == styleTidal) {
        // Foam on the crests, and glitter where the sun catches the waves:
        // both on the sea alone, below the world's horizon (a little under
        // the middle of the picture). The crests run across the view and
        // crowd toward the horizon as the sea recedes, broken along their
        // length; the distant ones fade before they would shimmer.
        float below = p.y - tidalHorizonRow;
        float sea = smoothstep(0.0, 0.08, below);
        float recede = 1.0 / (below + 0.01);
        // (The material cells' height would step the crests at the cells'
        // edges, so the crests wander by smooth terms alone.)
        float crest = sin(recede * 6.0 * hfMaterial.x + 0.6 * sin(p.x * 5.0 + hfTime.x * 0.7) +
                          0.9 * sin(p.x * 3.1 + recede * 0.5 + hfTime.x * 0.5) - hfTime.x * 1.7);
        float broken = smoothstep(0.2, 0.9, 0.5 + 0.5 * sin(p.x * 11.0 + recede * 1.3 + hfTime.x * 0.5));
        float foam = smoothstep(0.86, 1.0, crest) * broken * (0.3 + bands.x + pulses.x) * sea;
        // Glitter only where the base's sea is already lit: the sun's path.
        float lit = smoothstep(0.35, 0.8, dot(base, vec3(0.2126, 0.7152, 0.0722)));
        float glitter = step(0.992, hfHash(floor(p * vec2(480.0, 270.0)) + floor(hfTime.x * 12.0))) * hfMaterial.w * lit *
                        step(0.0, below);
        accent = vec3(0.9, 0.97, 1.0) * foam * 0.35 + vec3(1.0, 0.85, 0.55) * glitter * (0.6 + bands.z);
    } else {
        // singularity-bloom and event-horizon: a halo drawn into the centre.
        vec2 q = vec2((p.x - 0.5) * hfView.x, p.y - 0.5);
        float r = length(q);
        float halo = exp(-pow((r - 0.22 + 0.05 * pulses.x) * 9.0, 2.0));
        float pull = 0.5 + 0.5 * sin(atan(q.y, q.x) * 6.0 - hfTime.x * 2.0 + 1.0 / max(r, 0.05));
        accent = d.tint * halo * (0.35 + energy) * (0.6 + 0.4 * pull);
    }
    color = vec4(finite3(base + added + accent * (0.4 + 0.6 * hfMaterial.x)), 1.0);
}
