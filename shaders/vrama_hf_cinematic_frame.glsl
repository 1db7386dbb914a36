// What every pixel of a cinematic world's scene shares in a frame, worked out
// once by its vertex stage from the uniform block and passed flat: a software
// rasteriser pays for each uniform a pixel reads, and the dunes' march and
// the cavern's reads them step by step. The vertex stage includes this with
// VRAMA_HF_FRAME_OUT defined and calls hfCinematicFrameOut; the
// pixels read the same names. Needs vrama_hf_uniforms.glsl and
// vrama_hf_camera.glsl first.

#include "vrama_hf_frame_flat.glsl"

// xyz the eye, w the kick (pulse, impact drive and the fading cue).
layout(location = 14) HF_FRAME_FLAT vec4 hfcEyeKick;
// The bands, none below 0.
layout(location = 15) HF_FRAME_FLAT vec4 hfcBands;
// The world's material parameters (lane 9).
layout(location = 16) HF_FRAME_FLAT vec4 hfcMaterial;
// The world's dynamics (lane 11 xyz), w the time.
layout(location = 17) HF_FRAME_FLAT vec4 hfcDynamicsTime;
// The features' scale and its inverse, the event's and the cue's pulses.
layout(location = 18) HF_FRAME_FLAT vec4 hfcScalePulses;
// x 1 at a low atmosphere detail, y the journey's progress, z the volume's
// light weight (its glow), w the cavern's texels per pixel per unit of distance.
layout(location = 19) HF_FRAME_FLAT vec4 hfcView;

#ifdef VRAMA_HF_FRAME_OUT
void hfCinematicFrameOut()
{
    float cue = hfSignatureCue.x >= 0.0 ? hfSignatureCue.y * exp(-2.2 * hfSignatureCue.x) : 0.0;
    float event = hfEventTiming.x >= 0.0 ? hfEventTiming.y * exp(-1.6 * hfEventTiming.x) : 0.0;
    hfcEyeKick = vec4(hfCameraPosition.xyz, max(hfPulses.x, 0.0) + hfDrives.y + cue);
    hfcBands = max(hfBands, vec4(0.0));
    hfcMaterial = hfMaterial;
    hfcDynamicsTime = vec4(hfDynamics.xyz, hfTime.x);
    float scale = hfSceneScale();
    hfcScalePulses = vec4(scale, 1.0 / scale, event, cue);
    // Texels per pixel along the view, per unit of distance, for the cavern's
    // 256-texel material.
    hfcView = vec4(hfView.z < 12.0 ? 1.0 : 0.0, hfJourney.x, hfGlowResolve.x,
                   256.0 / (hfFocal * max(hfTarget.y, 1.0) * scale));
}
#endif
