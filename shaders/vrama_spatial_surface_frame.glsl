// What every pixel of a spatial world's scene mesh shares in a frame, worked
// out by the vertex stage from the frame and view blocks and passed flat: the
// software rasteriser spends about fifteen instructions per eight pixels on
// each value a pixel reads from a uniform block, and a surface pixel read
// some fifty of them. The vertex stage includes this with SPATIAL_FRAME_OUT
// defined and calls spatialSurfaceFrameOut first; the fragment stage reads
// the same names. Needs vrama_spatial_common.glsl, with the stage's blocks,
// first.

#ifdef SPATIAL_FRAME_OUT
#define SPATIAL_FRAME_FLAT flat out
#else
#define SPATIAL_FRAME_FLAT flat in
#endif

// xyz the eye, w the fog's density as the air thickens it (lane 9 z).
layout(location = 7) SPATIAL_FRAME_FLAT vec4 sfEye;
// xyz towards the sun, w its diffuse weight as the bass swells it.
layout(location = 8) SPATIAL_FRAME_FLAT vec4 sfSun;
// The ambient light from below and from above (palette 2 and 1, × 3) and
// around (palette 3), each as the mids fill the air; w the sun highlight's
// share the highs give it, the glow's scale of what gives off light, and
// the mids' glow.
layout(location = 9) SPATIAL_FRAME_FLAT vec4 sfAmbientBelow;
layout(location = 10) SPATIAL_FRAME_FLAT vec4 sfAmbientAbove;
layout(location = 11) SPATIAL_FRAME_FLAT vec4 sfAmbientAround;
// xyz the fog's colour, w the bass.
layout(location = 12) SPATIAL_FRAME_FLAT vec4 sfFogBass;
// xyz the accent, w the kick (rhythm x).
layout(location = 13) SPATIAL_FRAME_FLAT vec4 sfAccentKick;
// x the body level, y the highs, z the time, w how far the journey has travelled.
layout(location = 14) SPATIAL_FRAME_FLAT vec4 sfLevels;
// x the water plane's height, y 1 in the mirrored view, z the eye's side of
// the plane, w the glow (0 … 1).
layout(location = 15) SPATIAL_FRAME_FLAT vec4 sfWater;
// The sun's view as three rows, xyz over its extent and w the anchor's part,
// so a point's light-space coordinate is dot(row.xyz, p) + row.w (z with the
// 0.5 added); sfShadow x the depth bias, y 1 for the soft 3 × 3 tap; z the
// gain on the phosphorescent dye of Bioluminescent Wake's ground: how hard
// the music stirs the water (squared) times how brightly the highs sparkle,
// 1 at their defaults.
layout(location = 16) SPATIAL_FRAME_FLAT vec4 sfLightRight;
layout(location = 17) SPATIAL_FRAME_FLAT vec4 sfLightUp;
layout(location = 18) SPATIAL_FRAME_FLAT vec4 sfLightDepth;
layout(location = 19) SPATIAL_FRAME_FLAT vec3 sfShadow;

#ifdef SPATIAL_FRAME_OUT
void spatialSurfaceFrameOut()
{
    float mids = spatialMidsGlow();
    sfEye = vec4(SP_EYE, SP_FOG_DENSITY * (1.0 + 0.4 * frame[9].z));
    sfSun = vec4(SP_SUN, view[4].w * spatialBassGlow());
    sfAmbientBelow = vec4(view[7].xyz * (3.0 * mids), 0.3 + 0.7 * spatialHighs());
    sfAmbientAbove = vec4(view[6].xyz * (3.0 * mids), 0.6 + 0.8 * SP_GLOW);
    sfAmbientAround = vec4(view[5].xyz * mids, mids);
    sfFogBass = vec4((view[5].xyz * 2.0 + view[6].xyz) * mids, spatialBass());
    sfAccentKick = vec4(view[8].xyz, SP_RHYTHM.x);
    sfLevels = vec4(spatialBodyLevel(), spatialHighs(), SP_TIME, SP_TRAVEL);
    sfWater = vec4(view[14].x, SP_MIRRORED ? 1.0 : 0.0, view[14].z, SP_GLOW);
    vec3 anchor = view[13].xyz;
    vec3 right = view[10].xyz / view[10].w, up = view[11].xyz / view[11].w, depth = view[12].xyz / view[12].w;
    sfLightRight = vec4(right, -dot(anchor, right));
    sfLightUp = vec4(up, -dot(anchor, up));
    sfLightDepth = vec4(depth, 0.5 - dot(anchor, depth));
    sfShadow = vec3(view[13].w, SP_DETAILS.w < 0.9 ? 0.0 : 1.0, frame[24].x * frame[24].x * frame[24].y);
}
#endif
