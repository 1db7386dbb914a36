// The look's values that are the same for every pixel of a frame, worked out
// once per vertex and handed to the pixels as flat inputs: the software
// rasteriser pays for every uniform read and every instruction once per pixel,
// and a flat input costs a pixel less than a read from a uniform block.
//
// The vertex stage includes this with VRAMA_POST_FRAME_WRITER defined and
// calls writePostLookFrame(); the look (vrama_post_look.glsl) reads them.
// Included once however often it is named.

#ifndef VRAMA_POST_LOOK_FRAME
#define VRAMA_POST_LOOK_FRAME

#ifdef VRAMA_POST_FRAME_WRITER
#define VRAMA_POST_FRAME_VALUE out
#else
#define VRAMA_POST_FRAME_VALUE in
#endif

// transient, kick, arc progress, intensity: each in 0 … 1, a broken value read as 0.
layout(location = 1) flat VRAMA_POST_FRAME_VALUE vec4 lookDrive;
// rgb: the arc's tint with the lift's gain folded in; a: the arc's saturation amount.
layout(location = 2) flat VRAMA_POST_FRAME_VALUE vec4 lookArc;
// x: the lift's offset; y: 1 with flash safety on, else 0; z: the bass
// reactor's zoom on the kick; w unused.
layout(location = 3) flat VRAMA_POST_FRAME_VALUE vec4 lookLift;

#ifdef VRAMA_POST_FRAME_WRITER
layout(std140, binding = 0) uniform FlashSafety { int flashSafety; };
layout(std140, binding = 1) uniform Drive { vec4 drive; };   // transient, kick, arc progress, intensity

float unitDrive(float x) { return isnan(x) ? 0.0 : clamp(x, 0.0, 1.0); }

void writePostLookFrame()
{
    float transient = unitDrive(drive.x);
    float kick = unitDrive(drive.y);
    float arc = unitDrive(drive.z);
    float intensity = unitDrive(drive.w);
    bool safe = flashSafety != 0;

    // The arc: restrained and cool at the start, warm and saturated at its
    // height. A transient or a kick lifts the picture briefly; with flash
    // safety on the lift is halved and capped.
    float lift = (0.24 * transient + 0.16 * kick) * intensity;
    if (safe) lift = min(lift * 0.5, 0.06);
    vec3 tint = mix(vec3(0.96, 1.0, 1.05), vec3(1.06, 1.0, 0.93), arc);

    lookDrive = vec4(transient, kick, arc, intensity);
    lookArc = vec4(tint * (1.0 + lift), mix(0.9, 1.15, arc));
    lookLift = vec4(lift * 0.04, safe ? 1.0 : 0.0, 1.0 - 0.03 * kick * intensity * (safe ? 0.4 : 1.0), 0.0);
}
#endif
#endif
