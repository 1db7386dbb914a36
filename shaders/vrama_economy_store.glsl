// The 8-bit form in which the economy tier keeps the light it reads back at
// full size: the trails' history and the eighth-size glow. The software
// rasteriser reads an 8-bit target at about half the cost of a half-float one
// (bilinearly, in packed integers) and writes it cheaper too, and these two
// reads and the history's write are most of the output's economy pass.
//
// The light is kept as the square root of its share of a range, so dark
// light keeps its steps small (one to three code values of the SDR picture)
// and bright light clamps at the range, where the finish's roll-off leaves
// almost nothing to tell apart. A filtered read averages the square roots,
// not the light, and so dims light across an edge: harmless for the soft
// glow, but frame after frame it would dim the ghosts of small bright things.
// So the history's alpha keeps the light's luminance as it is, which a
// filtered read averages as light, and the trails bring the filtered
// square roots back up to it (economyTrailed).

// Trailed light goes well above 1 before the finish rolls it off (kept only
// up to 2, Neon Tunnel's trailed picture came out 6 code values darker).
const float economyHistoryRange = 8.0;
// The glow is soft and faint beside the light it lands on: up to 2 keeps
// every world measured within a few code values, with finer steps.
const float economyGlowRange = 2.0;
// The history's alpha: luminance kept linearly in 8 bits, where a small
// ghost's share of a texel is a few steps; up to 2 keeps a faint one's light
// within a few per cent a frame (up to 8, 13 % was lost) and still brings the
// brightest ones up by 2.
const float economyHistoryLuminanceRange = 2.0;

// The target rounds to the nearest step, so a fading ghost would stop fading
// where a frame's fade is less than half a step and rounds back up (at the
// trails' most, 0.82, five steps above black), standing over a dark picture
// for good. Near black the history is written up to half a step low, enough
// to round every fade down for trails up to 0.9; brighter light, which fades
// by more than half a step a frame, is rounded to the nearest step, since
// writing all of it low darkens lasting trails (Neon Tunnel's by a code value
// on average).
vec3 economyHistoryEncode(vec3 c)
{
    vec3 e = sqrt(clamp(c, 0.0, economyHistoryRange) * (1.0 / economyHistoryRange));
    return e - max(0.5 / 255.0 - 0.05 * e, 0.0);
}

vec3 economyHistoryDecode(vec3 e) { return e * e * economyHistoryRange; }

// The history's texel: the light's square roots, and in alpha its luminance
// as a share of economyHistoryLuminanceRange, rounded down.
vec4 economyHistoryStore(vec3 c)
{
    float luminance = min(dot(max(c, 0.0), vec3(0.2126, 0.7152, 0.0722)), economyHistoryLuminanceRange);
    return vec4(economyHistoryEncode(c), floor(luminance * (255.0 / economyHistoryLuminanceRange)) * (1.0 / 255.0));
}

// The light of one filtered read of the history: the square roots' light,
// brought up towards the alpha's luminance where it falls short of it (across
// an edge, a lone texel's ghost down to a quarter). Up to 96 % of the alpha
// less half a step: where the texels agree the filtered alpha is at most the
// light's own luminance rounded down, so the trails of a still picture are
// never brightened frame after frame by the read's rounding.
vec3 economyHistoryFiltered(vec4 stored)
{
    vec3 light = economyHistoryDecode(stored.rgb);
    float kept = (stored.a - 0.5 / 255.0) * (0.96 * economyHistoryLuminanceRange);
    float luminance = dot(light, vec3(0.2126, 0.7152, 0.0722));
    return light * clamp(kept / max(luminance, 1e-5), 1.0, 64.0);
}

vec3 economyGlowEncode(vec3 c) { return sqrt(clamp(c, 0.0, economyGlowRange) * (1.0 / economyGlowRange)); }

vec3 economyGlowDecode(vec3 e) { return e * e * economyGlowRange; }
