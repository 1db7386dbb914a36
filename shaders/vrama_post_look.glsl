// The output's last grade, shared by the pass that writes the extended-range
// frame and the one that writes the SDR picture straight away.
//
// Each world of the older built-in set has its own look (index 1 … 9; 0 is the
// neutral grade of every other world):
//   1 hyperdrive              light streaks pulled toward the centre, cool blue
//   2 neon tunnel             magenta shadows, cyan highlights, a deep vignette
//   3 liquid spectrum         hues drifting across the screen as the arc moves
//   4 geometry                crisp edges and firm contrast
//   5 aurora field            teal-green highlights over lifted blue shadows
//   6 bass reactor            warm red-orange, the picture leaning in on the kick
//   7 feedback bloom          a soft glow grown from the world image
//   8 laser cathedral         crushed blacks, glowing beams
//   9 oscilloscope sculpture  phosphor green and fine scan lines
// Every look answers the music the same way: a transient or a kick gives a
// brief lift, and the performance arc moves the grade from cool and restrained
// at the start toward warm and saturated at its height. With flash safety on,
// the lift is halved and capped, and extended-range highlights are held down,
// so no brightness jump from one frame to the next is large enough to read as
// a flash, however fast the beats come.

layout(binding = 0) uniform sampler2D composited;
layout(binding = 1) uniform sampler2D worldImage;   // the world before upscaling: a cheap glow source

// The drive, the flash safety and what follows from them for the whole frame
// come from the vertex stage (vrama_post_look_frame.glsl).
#include "vrama_post_look_frame.glsl"

// The look is fixed when the function is compiled (VRAMA_STYLE's low four
// bits, 0 … 9): the software rasteriser runs every branch of an if for every
// pixel, so a look chosen at run time would cost all ten. Compiled without
// one, it is look 0.
//
// A pass that makes the frame's picture itself instead of reading a finished
// one defines VRAMA_POST_SOURCE as the function giving it at a point; it
// serves only the looks that read the picture under the pixel alone (no
// world taps, no zoom).
#ifdef VRAMA_STYLE
const int look = clamp(int(uint(VRAMA_STYLE) & 15u), 0, 9);
#else
const int look = 0;
#endif

// Whether a channel can pass the flash hold's 1.5 with flash safety on. A
// source whose light stays below 1 in every channel (the economy finish, after
// its roll-off) defines VRAMA_POST_SOURCE_BELOW_ONE: the neutral look then
// gains at most 1.063 and the scan-line look 1.14, the arc's saturation at
// most 1.15 and its tint with the safe lift 1.06 × 1.06, plus a lift of
// 0.0024: 1.38 and 1.48, never past the hold.
#ifdef VRAMA_POST_SOURCE_BELOW_ONE
const bool lookMayPassHold = look != 0 && look != 9;
#else
const bool lookMayPassHold = true;
#endif

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 saturation(vec3 c, float amount) { return mix(vec3(luma(c)), c, amount); }

vec3 hueRotate(vec3 c, float angle)
{
    const vec3 axis = vec3(0.57735);
    float cosA = cos(angle);
    return c * cosA + cross(axis, c) * sin(angle) + axis * dot(axis, c) * (1.0 - cosA);
}

// Highlights toward one colour, shadows toward another.
vec3 splitTone(vec3 c, vec3 shadows, vec3 highlights)
{
    float l = clamp(luma(c), 0.0, 1.0);
    return c * mix(shadows, highlights, smoothstep(0.05, 0.7, l));
}

vec3 contrast(vec3 c, float amount)
{
    // Around mid-grey in a perceptual space (a square-root curve, close to the
    // display's and far cheaper than pow), so shadows do not collapse.
    vec3 p = sqrt(max(c, vec3(0.0)));
    p = max((p - 0.5) * amount + 0.5, vec3(0.0));
    return p * p;
}

// The four taps of the world image the glow, edge and streak looks read: a
// cross around the pixel, `spread` world texels wide, or for the streak look,
// steps along the radius toward the centre.
vec3 worldTaps(vec2 p, vec2 fromCentre)
{
    const vec2 cross4[4] = vec2[4](vec2(1.5, 0.5), vec2(-1.5, -0.5), vec2(-0.5, 1.5), vec2(0.5, -1.5));
    float spread = look == 7 ? 2.5 : look == 8 ? 1.5 : 1.0;
    vec2 texel = spread / vec2(textureSize(worldImage, 0));
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        vec2 offset = look == 1 ? -fromCentre * (0.018 * float(i + 1)) : cross4[i] * texel;
        sum += texture(worldImage, p + offset).rgb;
    }
    return sum * 0.25;
}

// The graded colour of the pixel at `uv`, in extended range.
vec3 postColour(vec2 uv)
{
    float arc = lookDrive.z;
    float intensity = lookDrive.w;

    vec2 fromCentre = uv - 0.5;
    vec2 p = uv;
    if (look == 6) p = 0.5 + fromCentre * lookLift.z;

#ifdef VRAMA_POST_SOURCE
    vec3 plain = VRAMA_POST_SOURCE(p);
#else
    vec3 plain = texture(composited, p).rgb;
#endif
    vec3 c = plain;
    vec3 taps = look == 1 || look == 4 || look == 7 || look == 8 ? worldTaps(p, fromCentre) : vec3(0.0);
    float vignette = 1.0 - dot(fromCentre, fromCentre);

    if (look == 1) {
        c = mix(c, taps, 0.45) * vec3(0.86, 0.98, 1.2);
    } else if (look == 2) {
        c = splitTone(saturation(c, 1.3), vec3(1.15, 0.7, 1.2), vec3(0.75, 1.1, 1.2)) * (vignette * vignette * sqrt(vignette));
    } else if (look == 3) {
        c = hueRotate(saturation(c, 1.2), 6.2831853 * (0.12 * arc + 0.08 * uv.y) + 0.6);
    } else if (look == 4) {
        c = contrast(c + (c - taps) * 0.6, 1.4);
    } else if (look == 5) {
        c = splitTone(c + vec3(0.01, 0.015, 0.03), vec3(0.75, 0.9, 1.35), vec3(0.55, 1.35, 1.0));
    } else if (look == 6) {
        c = splitTone(saturation(c, 1.15), vec3(0.9, 0.55, 0.5), vec3(1.3, 0.95, 0.6));
    } else if (look == 7) {
        c += (taps * 0.3 + taps * taps * 0.4) * vec3(1.1, 0.9, 1.0);
    } else if (look == 8) {
        c = contrast(c, 1.45) * 0.9 + max(taps - 0.4, vec3(0.0)) * vec3(0.6, 0.7, 1.0);
    } else if (look == 9) {
        float l = luma(c);
        // Every other output row dimmed, like the gaps between a tube's scan lines.
        float scan = 0.82 + 0.18 * mod(floor(gl_FragCoord.y), 2.0);
        c = mix(c, vec3(0.25, 1.0, 0.45) * l * 1.2, 0.7) * scan;
    } else {
        c = contrast(saturation(c, 1.06), 1.05);
    }
    c = mix(plain, max(c, vec3(0.0)), intensity);

    // The arc's saturation and tint, and the lift on a transient or a kick.
    c = saturation(c, lookArc.a) * lookArc.rgb + lookLift.x;

    // With flash safety on, hold extended-range peaks below 2 with a soft
    // knee, so a sudden bright flare in the world cannot swing to the
    // display's full brightness. Worked out for every pixel and chosen, as the
    // rasteriser would run both sides of a branch anyway; left out where it
    // can never engage.
    if (!lookMayPassHold) return c;
    float peak = max(max(c.r, c.g), c.b);
    float held = (1.5 + 0.5 * (1.0 - exp(-(peak - 1.5) * 2.0))) / peak;
    return lookLift.y != 0.0 && peak > 1.5 ? c * held : c;
}
