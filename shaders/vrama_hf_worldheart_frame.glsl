// What every pixel of the worldheart globe shares in a frame, worked out once
// by its vertex stage from the uniform block and passed flat: a software
// rasteriser pays for each uniform a pixel reads, and the globe read some
// twenty of them, with the sums built from them, pixel by pixel. The vertex
// stage includes this with VRAMA_HF_FRAME_OUT defined and calls
// hfWorldheartFrameOut; the pixels read the same names. Needs
// vrama_hf_uniforms.glsl first.

#include "vrama_hf_frame_flat.glsl"

// xyz the eye, w the kick (pulse, impact drive and the fading cue).
layout(location = 2) HF_FRAME_FLAT vec4 hfwEyeKick;
// The bands, none below 0.
layout(location = 3) HF_FRAME_FLAT vec4 hfwBands;
// cos and sin of the globe's turn, 1 / the features' scale, the clouds' drift.
layout(location = 4) HF_FRAME_FLAT vec4 hfwTurn;
// The ocean's blue by "waterMass", w the glint's strength.
layout(location = 5) HF_FRAME_FLAT vec4 hfwOcean;
// The snow line's two edges by "snowMass", the cracks' opening edge by
// "magmaHeat", the atmosphere ("atmosphere").
layout(location = 6) HF_FRAME_FLAT vec4 hfwLines;
// The magma's light without and per unit of the cell's heat, the cities'
// light, the aurora ring's light.
layout(location = 7) HF_FRAME_FLAT vec4 hfwLights;
// The weight of the luminous volume's mean light along the ray.
layout(location = 14) HF_FRAME_FLAT float hfwVolume;

#ifdef VRAMA_HF_FRAME_OUT
void hfWorldheartFrameOut()
{
    vec4 bands = max(hfBands, vec4(0.0));
    float kick = max(hfPulses.x, 0.0) + hfDrives.y +
                 (hfSignatureCue.x >= 0.0 ? hfSignatureCue.y * exp(-2.0 * hfSignatureCue.x) : 0.0);
    hfwEyeKick = vec4(hfCameraPosition.xyz, kick);
    hfwBands = bands;
    float turn = hfDynamics.w;
    hfwTurn = vec4(cos(turn), sin(turn), 1.0 / hfSceneScale(), hfTime.x * 0.01);
    float water = clamp(hfMaterial.x, 0.0, 1.0);
    hfwOcean = vec4(mix(vec3(0.004, 0.012, 0.03), vec3(0.025, 0.14, 0.32), water), 0.3 + 2.6 * water);
    float snowMass = clamp(hfMaterial.y, 0.0, 1.0);
    hfwLines = vec4(1.0 - 0.63 * snowMass, 1.05 - 0.19 * snowMass, 0.9 - 0.3 * clamp(hfMaterial.z, 0.0, 1.0), hfMaterial.w);
    hfwLights = vec4(hfMaterial.z * (0.2 + bands.x + 2.0 * kick), hfMaterial.z * 0.4, 0.5 + 1.2 * bands.y,
                     (0.2 + bands.z + 2.0 * kick) * 0.6);
    // The weight of the luminous volume's mean light along the ray.
    hfwVolume = 0.32 * hfGlowResolve.x;
}
#endif
