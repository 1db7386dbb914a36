// What every pixel of a spatial world's sky shares in a frame, worked out by
// its covering triangle's vertex stage (three vertices) from the frame and
// view blocks and passed flat, with the view ray: the sky fills whatever the
// scene leaves uncovered, most of the picture in the open worlds, and each
// of its pixels read some forty values from the uniform blocks, at about
// fifteen instructions per eight pixels each. The vertex stage includes this
// with SPATIAL_FRAME_OUT defined and calls spatialSkyFrameOut; the fragment
// stage reads the same names. Needs vrama_spatial_common.glsl, with the
// stage's blocks, first.

#ifdef SPATIAL_FRAME_OUT
#define SPATIAL_SKY_IN_OUT out
#else
#define SPATIAL_SKY_IN_OUT in
#endif

// The unnormalised view ray through the pixel: it is linear across the screen.
layout(location = 2) SPATIAL_SKY_IN_OUT vec3 skyRay;
// The palette's colours of the sky below, above and around the horizon, as
// the mids fill the air; w the time, the journey's travel and the stage blend.
layout(location = 3) flat SPATIAL_SKY_IN_OUT vec4 skyBelowTime;
layout(location = 4) flat SPATIAL_SKY_IN_OUT vec4 skyAboveTravel;
layout(location = 5) flat SPATIAL_SKY_IN_OUT vec4 skyAroundStage;
// xyz towards the sun, w its weight.
layout(location = 6) flat SPATIAL_SKY_IN_OUT vec4 skySun;
// xyz the accent, w the horizon's glow from the kick.
layout(location = 7) flat SPATIAL_SKY_IN_OUT vec4 skyAccentKick;
// x the stars' light (the highs, more in a dark sky), y the aurora's (the bass
// and the kick), z the clouds' flash from the newest signature.
layout(location = 8) flat SPATIAL_SKY_IN_OUT vec3 skyLights;

#ifdef SPATIAL_FRAME_OUT
void spatialSkyFrameOut(vec2 devicePosition)
{
    float tanHalf = view[1].w, aspect = max(view[2].w, 0.01);
    skyRay = SP_FORWARD + devicePosition.x * tanHalf * aspect * SP_RIGHT + devicePosition.y * tanHalf * SP_UP;
    float mids = spatialMidsGlow();
    skyBelowTime = vec4(view[7].xyz * 1.2 * mids, SP_TIME);
    skyAboveTravel = vec4(view[6].xyz * 2.4 * mids, SP_TRAVEL);
    skyAroundStage = vec4(view[5].xyz * 0.6 * mids, SP_STAGE_BLEND);
    skySun = vec4(SP_SUN, view[4].w);
    skyAccentKick = vec4(view[8].xyz, 0.05 * SP_RHYTHM.x);
    float dark = 1.0 - clamp(dot(view[6].xyz, vec3(4.0)), 0.0, 1.0);
    float flash = SP_SIGNATURE.x >= 0.0 ? SP_SIGNATURE.y * exp(-3.0 * SP_SIGNATURE.x) : 0.0;
    skyLights = vec3((0.2 + 1.8 * spatialHighs()) * (0.3 + dark), 0.12 + 0.45 * SP_BANDS.x + 0.3 * SP_RHYTHM.x, flash);
}
#endif
